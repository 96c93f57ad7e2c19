// A session end to end on a Wayland desktop: the host service on GNOME's compositor (mutter headless, its own
// screen-cast and remote-desktop interfaces) with a window of ours in a known colour that logs its input, and a
// client service with the client view's real decoder, each node in a namespace of its own, signed in to the
// development server in the middle. The client's pictures show the window's colour; its click and key reach
// the window; what the compositor keeps to itself (other clients' windows) is answered as having none. Through
// the desktop portal the same, its dialogs answered on the compositor's screen, and a screen the desktop's user
// withdraws mid-stream ends the viewer's session.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <QtGlobal>

#include "app/bridge/transfer_checks.hpp"
#include "app/host/host_lab_test_support.hpp"
#include "app/host/wayland_host_desktops.hpp"
#include "app/platform/testing/frame_log_test_support.hpp"
#include "app/platform/testing/headless_gnome_test_support.hpp"
#include "app/platform/testing/portal_dialogs_test_support.hpp"
#include "app/platform/testing/wayland_test_window_test_support.hpp"

namespace zv::app::host {
namespace {

using namespace std::chrono_literals;
using platform::testing::WaylandInput;
using support::testing::eventually;

constexpr std::uint32_t kGreen = 0x00ff00;

// Whether the window receives an input event like that (after its first `from` events), waiting for it.
template <class Pred>
bool windowSees(const platform::testing::WaylandTestWindow& window, Pred pred, std::size_t from = 0) {
  return eventually([&] {
    const auto all = window.events();
    return all.size() > from && std::any_of(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(), pred);
  }, 30s);
}
bool isPointerOver(const WaylandInput& e) { return e.kind == WaylandInput::Motion; }
bool isLeftPress(const WaylandInput& e) { return e.kind == WaylandInput::ButtonDown && e.code == 0x110; }
bool isKeyA(const WaylandInput& e) { return e.kind == WaylandInput::KeyDown && e.code == 30; }

// Counts the host's restarts of a stream that stopped by itself (its warning), while it lives.
class StreamRestarts {
 public:
  StreamRestarts() {
    count_ = 0;
    previous_ = qInstallMessageHandler(&StreamRestarts::handle);
  }
  ~StreamRestarts() { qInstallMessageHandler(previous_); }
  int count() const { return count_; }

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("SCStream stopped"))) ++count_;
    if (previous_) previous_(type, context, message);
  }
  static inline std::atomic<int> count_{0};
  static inline QtMessageHandler previous_ = nullptr;
};

TEST(WaylandHostNetns, TheClientSeesTheCompositorsPictureAndItsInputReachesTheWindow) {
  platform::testing::HeadlessGnome gnome(1280, 720);
  ASSERT_FALSE(gnome.waylandSocket().empty()) << gnome.problem();
  platform::testing::WaylandTestWindow window(gnome.waylandSocket(), kGreen);
  ASSERT_TRUE(eventually([&] { return window.shown(); }, 30s));
  StreamRestarts restarts;
  testing::HostClientLab lab;
  lab.hostDesktop = []() -> std::expected<HostDesktopLayers, std::string> {
    if (auto layers = openGnomeHostDesktop()) return std::move(*layers);
    return std::unexpected("GNOME's compositor offers no screen cast");
  };
  ASSERT_EQ(lab.start(), "");
  bridge::ZVCoreService& client = *lab.client->service;
  client.connectToDevice(*lab.hostAsListed, 1, 60, false);
  // The compositor sends a picture when something changed: the first one is enough here.
  ASSERT_TRUE(eventually([&] { return lab.pictures->count() >= 1; }, 60s))
      << lab.client->logText() << lab.host->logText();
  const auto& frame = lab.pictures->latest()->frame();
  const int centre = frame.plane(0)[frame.height() / 2 * frame.stride(0) + frame.width() / 2];
  EXPECT_NEAR(centre, platform::testing::lumaOf(kGreen), 6);

  // A still screen keeps its stream. Each start's first still once came from a cast of the monitor of its own,
  // whose end could end the stream's cast too: the host restarted, took a still again, and so on, about twice a
  // second. Nothing marks that it does not happen, so the host is watched through a still spell.
  std::this_thread::sleep_for(15s);
  EXPECT_EQ(restarts.count(), 0);

  // The first click brings the pointer onto the window. A loaded compositor may take its press before it has
  // given the window the pointer (the window's pointer enter then comes after the press, which reaches nobody);
  // once the window has the pointer, a click reaches it.
  client.sendMouseButton(0, true, std::pair{0.5, 0.5}, 1);
  client.sendMouseButton(0, false, std::pair{0.5, 0.5}, 1);
  ASSERT_TRUE(windowSees(window, isPointerOver));
  const std::size_t seenBefore = window.events().size();
  client.sendMouseButton(0, true, std::pair{0.5, 0.5}, 1);
  client.sendMouseButton(0, false, std::pair{0.5, 0.5}, 1);
  EXPECT_TRUE(windowSees(window, isLeftPress, seenBefore));
  ASSERT_TRUE(eventually([&] { return window.focused(); }, 30s));
  client.sendText(QStringLiteral("a"));
  EXPECT_TRUE(windowSees(window, isKeyA));

  // No window of another client is listed, and single-app mode finds none to show.
  const auto hostId = lab.host->deviceId;
  const auto list = bridge::testing::finish(client.listRemoteWindows(hostId, false));
  ASSERT_TRUE(list && *list) << (list && !*list ? list->error().errorDescription().toStdString() : "");
  EXPECT_TRUE((*list)->windows.empty());
  const auto adapted = bridge::testing::finish(client.adaptRemoteWindowPortrait(hostId, std::nullopt, {390, 844}));
  ASSERT_TRUE(adapted && !*adapted);
  EXPECT_EQ(adapted->error().remoteText, "未找到可展示的应用窗口，请先在这台电脑上打开一个应用");
}

TEST(WaylandHostNetns, ThroughThePortalTheClientSeesAndControlsTheDesktopUntilItsUserWithdrawsTheScreen) {
  platform::testing::HeadlessGnome gnome(1280, 720, true);
  ASSERT_FALSE(gnome.waylandSocket().empty()) << gnome.problem();
  platform::testing::WaylandTestWindow window(gnome.waylandSocket(), kGreen);
  ASSERT_TRUE(eventually([&] { return window.shown(); }, 30s));
  testing::HostClientLab lab;
  lab.hostDesktop = []() -> std::expected<HostDesktopLayers, std::string> {
    if (auto layers = openPortalHostDesktop(std::make_shared<platform::RunPortalGrants>())) return std::move(*layers);
    return std::unexpected("no desktop portal");
  };
  ASSERT_EQ(lab.start(), "");
  bridge::ZVCoreService& client = *lab.client->service;
  // The first cast asks the desktop's user, who shares the monitor (answered beside this thread, whose loop the
  // services run on).
  platform::testing::PortalDialogs dialogs(1280, 720);
  auto shared = std::async(std::launch::async, [&] { return dialogs.shareMonitor(); });
  client.connectToDevice(*lab.hostAsListed, 1, 60, false);
  ASSERT_TRUE(eventually([&] { return shared.wait_for(0s) == std::future_status::ready; }, 120s));
  ASSERT_TRUE(shared.get()) << dialogs.problem() << lab.host->logText();
  ASSERT_TRUE(eventually([&] { return lab.pictures->count() >= 1; }, 60s))
      << lab.client->logText() << lab.host->logText();
  const auto& frame = lab.pictures->latest()->frame();
  EXPECT_NEAR(frame.plane(0)[frame.height() / 2 * frame.stride(0) + frame.width() / 2],
              platform::testing::lumaOf(kGreen), 6);
  ASSERT_TRUE(client.clientSession.isRemoteDesktopPresented.get());

  // Input goes through the portal's remote desktop, which (version 1) asks at the first event of each session.
  // The portal answers that request as its dialog goes, and may do so while the dialog is still on the screen: what
  // the host sends at once (the click that asked) may then land on the closing dialog. Once the dialog is gone
  // the session's input reaches the window, without asking again.
  auto allowed = std::async(std::launch::async, [&] { return dialogs.allowRemoteControl(); });
  client.sendMouseButton(0, true, std::pair{0.5, 0.5}, 1);
  client.sendMouseButton(0, false, std::pair{0.5, 0.5}, 1);
  ASSERT_TRUE(eventually([&] { return allowed.wait_for(0s) == std::future_status::ready; }, 120s));
  ASSERT_TRUE(allowed.get()) << dialogs.problem();
  const std::size_t seenBefore = window.events().size();
  client.sendMouseButton(0, true, std::pair{0.5, 0.5}, 1);
  client.sendMouseButton(0, false, std::pair{0.5, 0.5}, 1);
  EXPECT_TRUE(windowSees(window, isLeftPress, seenBefore));
  ASSERT_TRUE(eventually([&] { return window.focused(); }, 30s));
  client.sendText(QStringLiteral("a"));
  EXPECT_TRUE(windowSees(window, isKeyA, seenBefore));

  // The user withdraws the screen: the host cannot show the screen again, and the viewer's session ends for good rather
  // than showing the last picture as if it were live.
  ASSERT_TRUE(gnome.withdrawScreenCasts());
  ASSERT_TRUE(eventually([&] { return !client.clientSession.isRemoteDesktopPresented.get(); }, 60s))
      << lab.client->logText();
  EXPECT_TRUE(lab.client->logged(QString::fromUtf8("远程会话已断开: manual_stop"))) << lab.client->logText();
  EXPECT_FALSE(client.clientSession.isPerformingSeamlessReconnect);
  EXPECT_TRUE(eventually([&] { return !lab.hostService->controller().snapshot().sessionId; }, 30s));
}

}  // namespace
}  // namespace zv::app::host
