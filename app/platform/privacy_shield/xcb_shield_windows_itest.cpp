// The shield on a real X server with two monitors: the covers show on the screen while the capture, composed
// without them, shows the desktop; the pointer's window is the one beneath the cover; a change of the monitors
// is seen and answered with new covers.
#include "app/platform/privacy_shield/xcb_shield_windows.hpp"

#include <fstream>

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/platform/privacy_shield/privacy_cover.hpp"
#include "app/platform/screen_capture/xcb_screen_capture.hpp"
#include "app/platform/testing/child_process_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform {
namespace {

using testing::PatternWindow;
using testing::waitFor;

// The luma at (x, y) of a full-size still of the display.
int lumaAt(XcbScreenCapture& capture, std::uint32_t displayId, const std::vector<std::uint32_t>& leftOut, int w,
           int h, int x, int y) {
  auto still = capture.captureStill(DisplayFilter{displayId, leftOut}, w, h);
  EXPECT_TRUE(still) << (still ? "" : still.error());
  if (!still) return -1;
  return (*still)->y()[y * (*still)->strideY() + x];
}

// The window xdotool finds under the pointer at (x, y), in decimal.
std::string windowUnderPointer(const std::string& display, int x, int y) {
  QTemporaryDir scratch;
  const std::string log = scratch.filePath("where").toStdString();
  {
    testing::ChildProcess probe({"/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y),
                                 "getmouselocation", "--shell"},
                                {"DISPLAY=" + display}, -1, {}, log);
    probe.waitForExit(20000);
  }
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("WINDOW=")) return line.substr(7);
  }
  return {};
}

class ShieldOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ready()) << "Xvfb did not start";
    ASSERT_TRUE(testing::setMonitor(server.display(), "*left", "800/200x600/150+0+0", "screen"));
    ASSERT_TRUE(testing::setMonitor(server.display(), "right", "800/200x600/150+800+0", "none"));
  }
  testing::XvfbServer server{1600, 600};
};

TEST_F(ShieldOnX, CoversTheScreensWhileTheCaptureSeesTheDesktop) {
  PatternWindow pattern(server.display(), 0, 0, 1600, 600, false);  // white bar at x 0..199
  ASSERT_TRUE(pattern.ok());
  XcbScreenCapture capture(server.display());
  auto content = capture.shareableContent(false);
  ASSERT_TRUE(content);
  ASSERT_EQ(content->displays.size(), 2u);
  const auto left = content->displays[0].frame.x == 0 ? content->displays[0] : content->displays[1];
  ASSERT_GT(lumaAt(capture, left.displayId, {}, 800, 600, 100, 300), 200);

  auto shield = XcbShieldWindows::open(server.display());
  ASSERT_TRUE(shield) << shield.error();
  const auto ids = (*shield)->rebuild();
  ASSERT_EQ(ids.size(), 2u);
  // The screen shows the dark cover; the composed capture the white bar beneath it.
  EXPECT_TRUE(waitFor([&] { return lumaAt(capture, left.displayId, {}, 800, 600, 100, 300) < 120; }));
  EXPECT_GT(lumaAt(capture, left.displayId, ids, 800, 600, 100, 300), 200);
  // The pointer over the cover is over the window beneath.
  EXPECT_EQ(windowUnderPointer(server.display(), 100, 300), std::to_string(pattern.id()));

  (*shield)->closeAll();
  EXPECT_TRUE(waitFor([&] { return lumaAt(capture, left.displayId, {}, 800, 600, 100, 300) > 200; }));
}

TEST_F(ShieldOnX, AChangeOfTheMonitorsIsSeenAtTheNextTick) {
  auto shield = XcbShieldWindows::open(server.display());
  ASSERT_TRUE(shield) << shield.error();
  int changes = 0;
  (*shield)->setOnMonitorsChanged([&] { ++changes; });
  ASSERT_EQ((*shield)->rebuild().size(), 2u);
  (*shield)->tick();
  EXPECT_EQ(changes, 0);
  ASSERT_TRUE(testing::setMonitor(server.display(), "right", "400/100x600/150+800+0", "none"));
  ASSERT_TRUE(testing::setMonitor(server.display(), "third", "400/100x600/150+1200+0", "none"));
  EXPECT_TRUE(waitFor([&] {
    (*shield)->tick();
    return changes > 0;
  }));
  EXPECT_EQ((*shield)->rebuild().size(), 3u);
}

TEST(PrivacyCover, ShowsTheClockAboveAnyScreenSize) {
  const struct {
    double w, h, clock, caption;
  } cases[] = {{1920, 1200, 165, 30.525}, {300, 200, 44, 13}, {1080, 1920, 0, 0}};
  for (const auto& c : cases) {
    const CoverLayout l = coverLayout(c.w, c.h);
    EXPECT_GE(l.clockSize, 44);
    EXPECT_GE(l.captionSize, 13);
    if (c.clock > 0) {
      EXPECT_NEAR(l.clockSize, c.clock, 0.01) << c.w << "x" << c.h;
      EXPECT_NEAR(l.captionSize, c.caption, 0.01) << c.w << "x" << c.h;
    }
  }
  const QImage cover = paintCover(640, 400, QTime(9, 5, 1));
  EXPECT_EQ(cover.size(), QSize(640, 400));
  EXPECT_LT(qBlue(cover.pixel(5, 395)), 140);
}

}  // namespace
}  // namespace zv::app::platform
