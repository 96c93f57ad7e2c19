// The wlroots routes against a real compositor: sway headless with its software renderer, a window of ours in
// a known colour that logs the input it receives.
#include <gtest/gtest.h>

#include "app/platform/testing/xvfb_test_support.hpp"
#include "app/platform/testing/frame_log_test_support.hpp"
#include "app/platform/testing/headless_sway_test_support.hpp"
#include "app/platform/wayland/wayland_connection.hpp"
#include "app/platform/testing/wayland_test_window_test_support.hpp"
#include "app/platform/wayland/wlr_screen_capture.hpp"
#include "app/platform/wayland/wlr_virtual_input.hpp"

namespace zv::app::platform {
namespace {

using testing::centreLuma;
using testing::FrameLog;
using testing::lumaOf;
using testing::WaylandInput;
using testing::waitFor;

constexpr std::uint32_t kGreen = 0x00ff00, kRed = 0xff0000;

class WlrBackend : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sway_ = new testing::HeadlessSway(1280, 800); }
  static void TearDownTestSuite() {
    delete sway_;
    sway_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(sway_->socket().empty()) << sway_->problem();
    // The output may come a moment after the socket.
    ASSERT_TRUE(waitFor([&] {
      auto c = WaylandConnection::open(sway_->socket());
      return c && !(*c)->outputs().empty();
    }));
  }
  static testing::HeadlessSway* sway_;
};
testing::HeadlessSway* WlrBackend::sway_ = nullptr;

TEST_F(WlrBackend, TheCompositorOffersBothRoutes) {
  auto c = WaylandConnection::open(sway_->socket());
  ASSERT_TRUE(c);
  EXPECT_TRUE(WlrScreenCapture::offeredBy(**c));
  EXPECT_TRUE(WlrVirtualInput::offeredBy(**c));
}

TEST_F(WlrBackend, DisplaysAreTheOutputsAndStillsShowWhatAClientDraws) {
  WlrScreenCapture capture(sway_->socket());
  auto content = capture.shareableContent(false);
  ASSERT_TRUE(content) << content.error();
  ASSERT_EQ(content->displays.size(), 1u);
  const auto display = content->displays[0];
  EXPECT_EQ(display.frame, (CaptureRect{0, 0, 1280, 800}));
  EXPECT_EQ(display.name, "HEADLESS-1");
  EXPECT_TRUE(display.primary);
  EXPECT_TRUE(content->windows.empty());

  testing::WaylandTestWindow window(sway_->socket(), kGreen);
  ASSERT_TRUE(waitFor([&] { return window.shown(); }));
  // Shown once the compositor has drawn it: the still follows it.
  PictureBuffer still;
  ASSERT_TRUE(waitFor([&] {
    auto s = capture.captureStill(DisplayFilter{display.displayId, {}}, 640, 400);
    if (s) still = *s;
    return s && std::abs(centreLuma(**s) - lumaOf(kGreen)) <= 4;
  })) << (still ? centreLuma(*still) : -1);
  EXPECT_EQ(still->width(), 640);

  // What Wayland does not let another client do.
  EXPECT_FALSE(capture.captureStill(WindowFilter{1}, 640, 400));
  EXPECT_FALSE(capture.captureStill(DisplayFilter{display.displayId, {7}}, 640, 400));
  EXPECT_FALSE(capture.captureStill(DisplayFilter{display.displayId + 100, {}}, 640, 400));
  EXPECT_FALSE(capture.startStream(WindowFilter{1}, {640, 400, 30}, {}));
}

TEST_F(WlrBackend, AStreamIsIdleWhileNothingChangesAndShowsTheChangeWhenItComes) {
  WlrScreenCapture capture(sway_->socket());
  auto content = capture.shareableContent(false);
  ASSERT_TRUE(content) << content.error();
  testing::WaylandTestWindow window(sway_->socket(), kGreen);
  ASSERT_TRUE(waitFor([&] { return window.shown(); }));
  FrameLog frames;
  auto stream = capture.startStream(DisplayFilter{content->displays[0].displayId, {}}, {1280, 800, 30},
                                    frames.handlers());
  ASSERT_TRUE(stream) << stream.error();
  // The first picture, then idle frames once the screen rests.
  ASSERT_TRUE(waitFor([&] {
    const auto all = frames.all();
    for (std::size_t i = 0; i + 3 < all.size(); ++i) {
      if (all[i].status != FrameStatus::Complete || std::abs(centreLuma(*all[i].picture) - lumaOf(kGreen)) > 4) continue;
      const bool restThen = std::all_of(all.end() - 3, all.end(), [](auto& f) { return f.status == FrameStatus::Idle; });
      if (restThen) return true;
    }
    return false;
  })) << frames.describe();
  const auto resting = frames.all().size();
  window.setColour(kRed);
  ASSERT_TRUE(waitFor([&] {
    const auto all = frames.all();
    for (std::size_t i = resting; i < all.size(); ++i)
      if (all[i].status == FrameStatus::Complete && std::abs(centreLuma(*all[i].picture) - lumaOf(kRed)) <= 4) return true;
    return false;
  }));
  stream->reset();
}

TEST_F(WlrBackend, InjectedInputReachesTheFocusedWindow) {
  testing::WaylandTestWindow window(sway_->socket(), kGreen);
  ASSERT_TRUE(waitFor([&] { return window.shown(); }));
  auto input = WlrVirtualInput::open(sway_->socket());
  ASSERT_TRUE(input) << input.error();
  auto& in = **input;
  ASSERT_TRUE(waitFor([&] { return window.focused(); }));
  const auto seen = [&](auto pred) {
    return waitFor([&] {
      const auto all = window.events();
      return std::any_of(all.begin(), all.end(), pred);
    });
  };
  in.moveTo({640, 400});
  EXPECT_TRUE(seen([](const WaylandInput& e) { return e.kind == WaylandInput::Motion && e.x == 640 && e.y == 400; }));
  in.button(MouseButton::Left, true);
  in.button(MouseButton::Left, false);
  in.button(MouseButton::Right, true);
  EXPECT_TRUE(seen([](const WaylandInput& e) { return e.kind == WaylandInput::ButtonDown && e.code == 0x110; }));
  EXPECT_TRUE(seen([](const WaylandInput& e) { return e.kind == WaylandInput::ButtonUp && e.code == 0x110; }));
  EXPECT_TRUE(seen([](const WaylandInput& e) { return e.kind == WaylandInput::ButtonDown && e.code == 0x111; }));
  in.button(MouseButton::Right, false);
  in.scroll(0, 1);
  EXPECT_TRUE(seen([](const WaylandInput& e) { return e.kind == WaylandInput::Axis && e.code == 0 && e.x < 0; }));

  // A key of the table: the viewer's 0 is "a", evdev 30; with the shift key held, the shift modifier is on.
  EXPECT_TRUE(in.key(0, true));
  EXPECT_TRUE(in.key(0, false));
  EXPECT_TRUE(seen([](const WaylandInput& e) { return e.kind == WaylandInput::KeyDown && e.code == 30 && e.mods == 0; }));
  EXPECT_TRUE(in.key(56, true));
  EXPECT_TRUE(in.key(11, true));  // "b", evdev 48
  EXPECT_TRUE(in.key(11, false));
  EXPECT_TRUE(in.key(56, false));
  EXPECT_TRUE(seen([](const WaylandInput& e) { return e.kind == WaylandInput::KeyDown && e.code == 48 && (e.mods & 1); }));
  EXPECT_FALSE(in.key(52, true));  // no key of the table

  // Text: "C" is shift + c (evdev 46); a character our layout lacks is skipped.
  in.typeText(U"\u00e9C");
  EXPECT_TRUE(seen([](const WaylandInput& e) { return e.kind == WaylandInput::KeyDown && e.code == 46 && (e.mods & 1); }));
  const auto all = window.events();
  const auto keys = std::count_if(all.begin(), all.end(), [](auto& e) { return e.kind == WaylandInput::KeyDown; });
  EXPECT_EQ(keys, 5);  // a; shift, b; for the text shift, c, and nothing for the accented letter
}

}  // namespace
}  // namespace zv::app::platform
