// Capture against a real X server: Xvfb with Composite, openbox, and windows showing known colour bars.
#include "app/platform/screen_capture/xcb_screen_capture.hpp"

#include <tuple>

#include <gtest/gtest.h>

#include "app/platform/testing/frame_log_test_support.hpp"
#include "app/platform/testing/luma_psnr_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform {
namespace {

using testing::FrameLog;
using testing::lumaOf;
using testing::PatternWindow;
using testing::waitFor;

// The picture shows the window's bars: the luma at the middle of each bar (a band of width source pixels shown
// over picture width) is that bar's colour's.
void expectBars(const I420Picture& picture, const PatternWindow& window, int sourceWidth) {
  for (int bar = 0; bar < 8; ++bar) {
    const int sourceX = sourceWidth * (2 * bar + 1) / 16;
    const int x = sourceX * picture.width() / sourceWidth;
    const int y = picture.height() / 2;
    EXPECT_NEAR(picture.y()[y * picture.strideY() + x], lumaOf(window.colourAt(sourceX)), 6) << "bar " << bar;
  }
}

class XcbCapture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.ready()) << "Xvfb did not start"; }
  testing::XvfbServer server_{1280, 720};
  XcbScreenCapture capture_{server_.display()};
};

TEST_F(XcbCapture, ADisplayStreamShowsTheScreenScaledAndReportsUnchangedFramesIdle) {
  PatternWindow pattern(server_.display(), 0, 0, 1280, 720, false);
  ASSERT_TRUE(pattern.ok());
  auto content = capture_.shareableContent(false);
  ASSERT_TRUE(content) << content.error();
  ASSERT_EQ(content->displays.size(), 1u);
  const auto& display = content->displays[0];
  EXPECT_EQ(display.frame, (CaptureRect{0, 0, 1280, 720}));
  EXPECT_TRUE(display.primary);

  FrameLog collector;
  auto stream = capture_.startStream(DisplayFilter{display.displayId, {}}, {640, 360, 30}, collector.handlers());
  ASSERT_TRUE(stream) << stream.error();
  auto first = collector.completeAfter(0);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->picture->width(), 640);
  ASSERT_EQ(first->picture->height(), 360);
  expectBars(*first->picture, pattern, 1280);
  // Nothing changes: the frames that follow are idle, without a picture.
  ASSERT_TRUE(waitFor([&] { return collector.all().size() >= 4; }));
  const auto later = collector.all();
  for (std::size_t i = 1; i < later.size(); ++i) {
    if (later[i].status == FrameStatus::Complete) continue;  // the pattern may land in two steps
    EXPECT_FALSE(later[i].picture);
    EXPECT_GE(later[i].ptsUs, later[i - 1].ptsUs);
  }
  const std::size_t before = collector.all().size();
  pattern.paint(160);
  auto shifted = collector.completeAfter(before);
  ASSERT_TRUE(shifted);
  expectBars(*shifted->picture, pattern, 1280);
  stream->reset();
  const std::size_t atStop = collector.all().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(collector.all().size(), atStop);  // nothing after the stream is gone
}

// One tick a second: a change after a resting tick is read on its damage notice, not a second later.
TEST_F(XcbCapture, AChangeOnARestingScreenIsReadWithoutWaitingForTheNextTick) {
  PatternWindow pattern(server_.display(), 0, 0, 1280, 720, false);
  ASSERT_TRUE(pattern.ok());
  auto content = capture_.shareableContent(false);
  ASSERT_TRUE(content) << content.error();
  FrameLog collector;
  auto stream = capture_.startStream(DisplayFilter{content->displays[0].displayId, {}}, {640, 360, 1},
                                     collector.handlers());
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE(collector.completeAfter(0));
  ASSERT_TRUE(waitFor([&] { return collector.all().back().status == FrameStatus::Idle; })) << collector.describe();
  const std::size_t rested = collector.all().size();
  const std::uint64_t idleTick = collector.all().back().ptsUs;
  pattern.paint(160);
  const auto changed = collector.completeAfter(rested);
  ASSERT_TRUE(changed) << collector.describe();
  EXPECT_LT(changed->ptsUs, idleTick + 1'000'000) << collector.describe();
}

TEST_F(XcbCapture, AWindowStreamShowsOnlyTheWindowAndEndsWhenItGoes) {
  testing::OpenboxManager wm(server_.display());
  ASSERT_TRUE(wm.ready()) << "openbox did not start";
  PatternWindow background(server_.display(), 0, 0, 1280, 720, false);
  background.paint(80);
  auto window = std::make_unique<PatternWindow>(server_.display(), 100, 100, 400, 300, true, "zv window test");
  CaptureWindow listed;
  // Under load the window manager may list the window before it has given it its size (a 16 x 16 frame was
  // seen): wait until it is placed.
  ASSERT_TRUE(waitFor([&] {
    auto content = capture_.shareableContent(true);
    if (!content) return false;
    for (const auto& w : content->windows)
      if (w.windowId == window->id()) listed = w;
    return listed.windowId != 0 && listed.frame.width == 400 && listed.frame.height == 300;
  }));
  EXPECT_EQ(listed.title, "zv window test");
  EXPECT_EQ(listed.ownerName, "ZvPattern");
  EXPECT_EQ(listed.pid, getpid());
  EXPECT_EQ(listed.frame.width, 400);
  EXPECT_EQ(listed.frame.height, 300);
  EXPECT_TRUE(listed.onScreen);

  FrameLog collector;
  auto stream = capture_.startStream(WindowFilter{window->id()}, {400, 300, 30}, collector.handlers());
  ASSERT_TRUE(stream) << stream.error();
  auto first = collector.completeAfter(0);
  ASSERT_TRUE(first);
  expectBars(*first->picture, *window, 400);

  // A resized window still fills the configured output size.
  const std::size_t before = collector.all().size();
  window->resize(600, 300);
  ASSERT_TRUE(waitFor([&] {
    auto f = collector.completeAfter(before);
    return f && std::abs(f->picture->y()[150 * 400 + 25] - lumaOf(window->colourAt(37))) <= 6;
  }));

  window.reset();
  ASSERT_TRUE(waitFor([&] { return collector.stopped().has_value(); }));
  EXPECT_EQ(*collector.stopped(), "the window went away");
}

TEST_F(XcbCapture, AStillIsOnePictureOfTheSource) {
  PatternWindow pattern(server_.display(), 0, 0, 1280, 720, false);
  auto content = capture_.shareableContent(false);
  ASSERT_TRUE(content);
  auto still = capture_.captureStill(DisplayFilter{content->displays[0].displayId, {}}, 320, 180);
  ASSERT_TRUE(still) << still.error();
  expectBars(**still, pattern, 1280);
}

TEST_F(XcbCapture, StillsReadOnlyWhatChangedAndMatchAFullRead) {
  PatternWindow background(server_.display(), 0, 0, 1280, 720, false);
  ASSERT_TRUE(background.ok());
  auto content = capture_.shareableContent(false);
  ASSERT_TRUE(content);
  const CaptureFilter filter = DisplayFilter{content->displays[0].displayId, {}};
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{640, 360}}) {
    auto before = capture_.captureStill(filter, width, height);
    ASSERT_TRUE(before) << before.error();
    auto unchanged = capture_.captureStill(filter, width, height);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->get(), before->get()) << "nothing changed: the same picture, nothing read or converted";
    // A small change: the kept grabber reads and converts its rows only.
    PatternWindow patch(server_.display(), 301, 203, 150, 41, false);
    ASSERT_TRUE(patch.ok());
    patch.paint(width / 10);
    auto after = capture_.captureStill(filter, width, height);
    ASSERT_TRUE(after);
    EXPECT_NE(after->get(), before->get());
    XcbScreenCapture fresh(server_.display());
    auto full = fresh.captureStill(filter, width, height);
    ASSERT_TRUE(full);
    for (const auto& [a, b, w, h, stride] :
         {std::tuple{(*after)->y(), (*full)->y(), width, height, (*full)->strideY()},
          std::tuple{(*after)->u(), (*full)->u(), width / 2, height / 2, (*full)->strideUV()},
          std::tuple{(*after)->v(), (*full)->v(), width / 2, height / 2, (*full)->strideUV()}})
      EXPECT_EQ(testing::lumaPsnr(a, stride, b, stride, w, h), 99.0)
          << width << "x" << height << ": differs from a full read";
  }
}

TEST_F(XcbCapture, RefusesWhatItCannotCapture) {
  auto content = capture_.shareableContent(false);
  ASSERT_TRUE(content);
  const std::uint32_t id = content->displays[0].displayId;
  struct Case {
    const char* what;
    CaptureFilter filter;
    StreamConfiguration config;
  } cases[] = {
      {"odd size", DisplayFilter{id, {}}, {641, 360, 30}},
      {"unknown display", DisplayFilter{id + 77, {}}, {640, 360, 30}},
      {"unknown window", WindowFilter{0x7fffff}, {640, 360, 30}},
  };
  for (const auto& c : cases) {
    FrameLog collector;
    EXPECT_FALSE(capture_.startStream(c.filter, c.config, collector.handlers())) << c.what;
  }
  XcbScreenCapture nowhere(":9999");
  EXPECT_FALSE(nowhere.shareableContent(false));
}

}  // namespace
}  // namespace zv::app::platform
