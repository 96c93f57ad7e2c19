// The session screen as a page of a main window on an X display of its own, over the recording core: the window
// keeps its native window (its X id, by which the window manager knows it) before a session, while the session's
// picture shows, and after.
#include "app/client_view/ui/session_screen.hpp"

#include <cstdlib>
#include <vector>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include "app/platform/hevc_decoder/decoded_picture.hpp"
#include "app/client_view/ui/own_display_test_support.hpp"
#include "app/client_view/ui/remote_canvas.hpp"
#include "app/fake_core/service_fixture.hpp"
#include "app/support/testing.hpp"

namespace zv::app::client_view::ui {
namespace {

using support::testing::eventually;

TEST(SessionScreenOnX, KeepsTheMainWindowsNativeWindow) {
  if (const auto run = testing::runOnOwnDisplay("SessionScreenWindow.*", 800, 600, 120'000)) {
    EXPECT_EQ(run->exitCode, 0) << run->output;
  }
}

// A mid-grey picture, in video range.
class GreyFrame : public platform::DecodedFrame {
 public:
  GreyFrame() : luma_(64 * 36, 126), chroma_(32 * 18, 128) {}
  int width() const override { return 64; }
  int height() const override { return 36; }
  const std::uint8_t* plane(int i) const override { return i == 0 ? luma_.data() : chroma_.data(); }
  int stride(int i) const override { return i == 0 ? 64 : 32; }

 private:
  std::vector<std::uint8_t> luma_, chroma_;
};

class SessionScreenWindow : public bridge::testing::ServiceFixture {
 protected:
  void SetUp() override {
    if (!std::getenv("ZV_TEST_ON_OWN_DISPLAY")) GTEST_SKIP() << "runs on its own display, from SessionScreenOnX";
    makeService();
  }
  void TearDown() override {
    window.reset();
    model.reset();
    destroyService();
  }
  // The screen as it is now, where ZV_KEEP_SCREENSHOT names a folder.
  static void keepScreenshot(const char* name) {
    if (const char* folder = std::getenv("ZV_KEEP_SCREENSHOT")) {
      QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(folder) + "/" + name + ".png");
    }
  }

  support::Property<std::uint8_t> quality{1};
  support::Property<bool> captured{false}, privacy{false}, muted{true}, collapsed{false}, voiceBarOpen{false};
  FrameSlot slot;
  std::unique_ptr<SessionScreenModel> model;
  std::unique_ptr<QStackedWidget> window;
};

TEST_F(SessionScreenWindow, KeepsItsXWindowBeforeDuringAndAfterASession) {
  // As the main window holds it: a page of its own, made with the window and shown only for a session.
  model = std::make_unique<SessionScreenModel>(
      svc(), *parts.audio, SessionSettings{quality, captured, privacy, muted, collapsed, voiceBarOpen, nullptr});
  window = std::make_unique<QStackedWidget>();
  auto* devices = new QLabel(QStringLiteral("设备列表"), window.get());
  auto* screen = new SessionScreen(*model, slot, nullptr, {}, window.get());
  window->addWidget(devices);
  window->addWidget(screen);
  window->setGeometry(0, 0, 800, 600);
  window->show();
  ASSERT_TRUE(eventually([&] { return window->windowHandle()->isExposed(); }));
  const WId before = window->winId();
  keepScreenshot("before");

  showSession();
  window->setCurrentWidget(screen);
  slot.submitFrame(std::make_shared<platform::DecodedPicture>(std::make_shared<GreyFrame>(), 0));
  PictureView* view = screen->canvas().pictureView();
  ASSERT_TRUE(view);
  ASSERT_TRUE(eventually([&] { return view->stats().drawn > 0; })) << "the picture never showed";
  EXPECT_EQ(window->winId(), before) << "the window got a new native window when the session's picture came";
  keepScreenshot("during");

  core().on_client_session_ended(core().context, "s1", "client_hangup");
  settle();
  window->setCurrentWidget(devices);
  ASSERT_TRUE(eventually([&] { return !screen->isVisible(); }));
  EXPECT_EQ(window->winId(), before);
}

}  // namespace
}  // namespace zv::app::client_view::ui
