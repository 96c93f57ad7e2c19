// GNOME's routes against its real compositor: mutter headless with PipeWire and WirePlumber on a private bus, a
// window of ours in a known colour that logs the input it receives.
#include <gtest/gtest.h>

#include "app/platform/testing/headless_gnome_test_support.hpp"
#include "app/platform/screencast/mutter_input_injection.hpp"
#include "app/platform/screencast/mutter_screen_capture.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"
#include "app/platform/testing/frame_log_test_support.hpp"
#include "app/platform/testing/wayland_test_window_test_support.hpp"

namespace zv::app::platform {
namespace {

using testing::centreLuma;
using testing::FrameLog;
using testing::lumaOf;
using testing::WaylandInput;
using testing::waitFor;

constexpr std::uint32_t kGreen = 0x00ff00, kRed = 0xff0000;

class MutterBackend : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gnome_ = new testing::HeadlessGnome(1280, 800); }
  static void TearDownTestSuite() {
    delete gnome_;
    gnome_ = nullptr;
  }
  void SetUp() override { ASSERT_FALSE(gnome_->waylandSocket().empty()) << gnome_->problem(); }
  static testing::HeadlessGnome* gnome_;
};
testing::HeadlessGnome* MutterBackend::gnome_ = nullptr;

TEST_F(MutterBackend, CapturesTheMonitorAsItChangesAndIdlesWhileItRests) {
  auto cursor = std::make_shared<CastCursor>();
  MutterScreenCapture capture(cursor);
  auto content = capture.shareableContent(false);
  ASSERT_TRUE(content) << content.error();
  ASSERT_EQ(content->displays.size(), 1u);
  const auto display = content->displays[0];
  EXPECT_EQ(display.frame, (CaptureRect{0, 0, 1280, 800}));
  EXPECT_EQ(display.name, "Meta-0");
  EXPECT_TRUE(display.primary);
  EXPECT_TRUE(content->windows.empty());
  EXPECT_FALSE(capture.startStream(WindowFilter{1}, {640, 400, 30}, {}));
  EXPECT_FALSE(capture.startStream(DisplayFilter{display.displayId, {5}}, {640, 400, 30}, {}));
  EXPECT_FALSE(capture.captureStill(DisplayFilter{display.displayId + 1, {}}, 640, 400));

  testing::WaylandTestWindow window(gnome_->waylandSocket(), kGreen);
  ASSERT_TRUE(waitFor([&] { return window.shown(); }));
  PictureBuffer still;
  ASSERT_TRUE(waitFor([&] {
    auto s = capture.captureStill(DisplayFilter{display.displayId, {}}, 640, 400);
    if (s) still = *s;
    return s && std::abs(centreLuma(**s) - lumaOf(kGreen)) <= 4;
  })) << (still ? centreLuma(*still) : -1);

  FrameLog frames;
  auto stream = capture.startStream(DisplayFilter{display.displayId, {}}, {1280, 800, 30}, frames.handlers());
  ASSERT_TRUE(stream) << stream.error();
  // The compositor sends a picture only when something changed: the first, then idle ticks.
  ASSERT_TRUE(waitFor([&] {
    const auto all = frames.all();
    const auto first = std::find_if(all.begin(), all.end(), [](auto& f) { return f.status == FrameStatus::Complete; });
    return first != all.end() && std::abs(centreLuma(*first->picture) - lumaOf(kGreen)) <= 4 && all.size() >= 5 &&
           std::all_of(all.end() - 3, all.end(), [](auto& f) { return f.status == FrameStatus::Idle; });
  })) << frames.describe();
  const auto resting = frames.all().size();
  window.setColour(kRed);
  ASSERT_TRUE(waitFor([&] {
    const auto all = frames.all();
    for (std::size_t i = resting; i < all.size(); ++i)
      if (all[i].status == FrameStatus::Complete && std::abs(centreLuma(*all[i].picture) - lumaOf(kRed)) <= 4) return true;
    return false;
  })) << frames.describe();

  // A still of the display that streams is read from its stream, at the size asked; the stream goes on.
  for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{320, 200}}) {
    auto s = capture.captureStill(DisplayFilter{display.displayId, {}}, width, height);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ((*s)->width(), width);
    EXPECT_EQ((*s)->height(), height);
    EXPECT_NEAR(centreLuma(**s), lumaOf(kRed), 4) << width;
  }
  EXPECT_FALSE(capture.captureStill(DisplayFilter{display.displayId, {}}, 321, 200));

  // The cast's cursor metadata follows the pointer that input moves.
  auto input = MutterInputInjection::open(cursor);
  ASSERT_TRUE(input) << input.error();
  (*input)->moveTo({300, 200});
  EXPECT_TRUE(waitFor([&] { return (*input)->pointer() == DesktopPoint{300, 200}; }));
  EXPECT_FALSE(frames.stopped());
  // Its owner's end is no stop of the cast: no handler runs for it.
  stream->reset();
  EXPECT_FALSE(frames.stopped()) << frames.describe();
}

TEST_F(MutterBackend, InjectedInputReachesTheFocusedWindow) {
  testing::WaylandTestWindow window(gnome_->waylandSocket(), kGreen);
  ASSERT_TRUE(waitFor([&] { return window.shown(); }));
  auto input = MutterInputInjection::open();
  ASSERT_TRUE(input) << input.error();
  auto& in = **input;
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
  EXPECT_TRUE(seen([](const WaylandInput& e) { return e.kind == WaylandInput::ButtonDown && e.code == 0x110; }));
  in.scroll(0, 1);
  EXPECT_TRUE(seen([](const WaylandInput& e) { return e.kind == WaylandInput::Axis && e.code == 0 && e.x < 0; }));
  ASSERT_TRUE(waitFor([&] { return window.focused(); }));
  // The viewer's first key arrives as a key (the compositor's keyboard was made when the input opened).
  EXPECT_TRUE(in.key(0, true));
  EXPECT_TRUE(in.key(0, false));
  EXPECT_TRUE(seen([](const WaylandInput& e) { return e.kind == WaylandInput::KeyDown && e.code == 30; }));
  EXPECT_FALSE(in.key(52, true));
  // Text goes as keysyms: "C" is shift + c (evdev 46) in the compositor's own layout.
  in.typeText(U"C");
  EXPECT_TRUE(seen([](const WaylandInput& e) { return e.kind == WaylandInput::KeyDown && e.code == 46 && (e.mods & 1); }));
}

}  // namespace
}  // namespace zv::app::platform
