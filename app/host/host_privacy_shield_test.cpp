// The privacy shield in the host session: the viewer's switch, the automatic shield at a session start, the
// shield taken down at the session's end, the display stream started again without the covers; the window
// list's pictures; the user activity declared on input and lock changes; a pointer another program captured as
// the viewer's cursor lock.
#include "app/host/host_controller_test_support.hpp"
#include "app/support/json.hpp"

namespace zv::app::host {
namespace {

using ::testing::EndsWith;
using testing::eventually;
using testing::HostControllerTest;
using Ids = std::vector<std::uint32_t>;

class HostShieldTest : public HostControllerTest {
 protected:
  // The windows the newest stream leaves out.
  Ids leftOut() {
    const auto starts = capture->starts();
    if (starts.empty()) return {{0xdead}};
    const auto* display = std::get_if<platform::DisplayFilter>(&starts.back().filter);
    return display ? display->excludedWindowIds : Ids{0xdead};
  }
};

TEST_F(HostShieldTest, TheViewersSwitchCoversTheScreensAndTheStreamLeavesThemOut) {
  startStreaming();
  EXPECT_EQ(leftOut(), Ids{});
  controller->setPrivacyShield(true);
  ASSERT_TRUE(eventually([&] { return leftOut() == Ids{100, 101}; }));
  EXPECT_EQ(shield->up(), (Ids{100, 101}));

  // A new monitor: new covers, and the stream again.
  shield->changeMonitors(3);
  ASSERT_TRUE(eventually([&] { return leftOut() == Ids{102, 103, 104}; }));

  controller->setPrivacyShield(false);
  ASSERT_TRUE(eventually([&] { return leftOut() == Ids{}; }));
  EXPECT_TRUE(shield->up().empty());
}

class HostWithoutShieldTest : public HostShieldTest {
 protected:
  // A desktop that cannot cover its screens (a Wayland session).
  HostWithoutShieldTest() { shield.reset(); }
};

TEST_F(HostWithoutShieldTest, TheViewersSwitchIsRefusedWithTheReasonAndTheStreamGoesOn) {
  startStreaming();
  const auto starts = capture->starts().size();
  controller->setPrivacyShield(true);
  ASSERT_TRUE(eventually([&] {
    const auto logs = svc().inbox.debugLogs.get();
    return std::any_of(logs.begin(), logs.end(), [](const bridge::ZVDebugLogEntry& e) {
      return e.message.contains(QStringLiteral("此桌面不支持防窥黑屏"));
    });
  }));
  EXPECT_FALSE(controller->privacyShield().isShieldEnabled());
  controller->syncCapture([] {});
  EXPECT_EQ(capture->starts().size(), starts) << "no new stream: nothing to leave out";
}

TEST_F(HostShieldTest, TheAutomaticShieldGoesUpAtTheStartAndDownAtTheEnd) {
  autoShield = true;
  startStreaming();
  ASSERT_TRUE(eventually([&] { return leftOut() == Ids{100, 101}; }));
  controller->hostSessionDidEnd(testing::kSession, QStringLiteral("client_hangup"));
  ASSERT_TRUE(eventually([&] { return shield->up().empty(); }));
  EXPECT_FALSE(controller->privacyShield().isShieldEnabled());

  // An end that finds no session running takes a shield left up down too.
  controller->setPrivacyShield(true);
  ASSERT_TRUE(eventually([&] { return !shield->up().empty(); }));
  controller->hostSessionDidEnd(QString(), QStringLiteral("manual_stop"));
  ASSERT_TRUE(eventually([&] { return shield->up().empty(); }));
  EXPECT_FALSE(controller->privacyShield().isShieldEnabled());
}

TEST_F(HostShieldTest, TheWindowListCarriesPicturesUnlessAskedNot) {
  windows->setWindows({host_tools::testing::window(0x400001, 4242, "gedit", {10, 10, 800, 600}, "notes")});
  startStreaming();
  const auto stillsBefore = capture->stills().size();
  auto reply = rpc("window.list", R"({"include_thumbnails":false})");
  ASSERT_TRUE(reply.ok) << reply.json.toStdString();
  EXPECT_EQ(capture->stills().size(), stillsBefore);
  reply = rpc("window.list", "not json");
  ASSERT_TRUE(reply.ok);
  const auto list = support::json::decode<peer_rpc::RemoteWindowListResponse>(reply.json);
  ASSERT_TRUE(list);
  ASSERT_FALSE(list->windows.empty());
  EXPECT_FALSE(list->windows[0].thumbnail_jpeg_base64.isEmpty());
  EXPECT_EQ(capture->stills().back(), std::make_pair(148, 112));
}

TEST_F(HostShieldTest, InputDeclaresAUserAtMostOnceASecondAndALockChangeAlways) {
  startStreaming();
  controller->injectAbsolutePointer(100, 100);
  controller->injectAbsolutePointer(200, 200);
  controller->syncInput([] {});
  EXPECT_EQ(activity->declared.load(), 1);
  now = now.load() + 1.3;
  controller->injectScroll(0, 1, false);
  controller->syncInput([] {});
  EXPECT_EQ(activity->declared.load(), 2);
  controller->handleScreenLockChange(true, true);
  EXPECT_EQ(activity->declared.load(), 3);
}

TEST_F(HostShieldTest, APointerAnotherProgramCapturedIsTheCursorLock) {
  startStreaming();
  activity->pointerHeld = true;
  controller->syncMedia([&] { controller->captureWatchdogTick(); });
  ASSERT_FALSE(calls("zv_host_notify_cursor_lock").empty());
  EXPECT_THAT(calls("zv_host_notify_cursor_lock").back(), EndsWith("1"));
  // The viewer holding a button in the game changes nothing.
  controller->injectMouseButton(0, true, false, 0, 0, 1);
  controller->syncInput([] {});
  controller->syncMedia([&] { controller->captureWatchdogTick(); });
  EXPECT_EQ(calls("zv_host_notify_cursor_lock").size(), 1u);
  controller->injectMouseButton(0, false, false, 0, 0, 1);
  controller->syncInput([] {});
  activity->pointerHeld = false;
  controller->syncMedia([&] { controller->captureWatchdogTick(); });
  EXPECT_THAT(calls("zv_host_notify_cursor_lock").back(), EndsWith("0"));
}

}  // namespace
}  // namespace zv::app::host
