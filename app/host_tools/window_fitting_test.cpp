// Fitting a window to the viewer's shape, and the settle wait, on the fake desktop (one display of 1512 x 982).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/host_tools/window_manager.hpp"
#include "app/host_tools/window_manager_test_support.hpp"

namespace zv::app::host_tools {
namespace {

using testing::window;
using testing::WindowManagerTest;

class WindowFittingTest : public WindowManagerTest {};

TEST_F(WindowFittingTest, TheWindowTakesTheViewersShapeOnItsDisplay) {
  struct Case {
    const char* name;
    WindowFrame before;
    double viewportW, viewportH;
    platform::FakeWindowControl::Response response;
    WindowFrame after;
  };
  const Case cases[] = {
      {"a phone upright, window at the left", {100, 300, 800, 500}, 390, 844, {}, {100, 32, 433, 938}},
      {"a phone upright, window at the right edge", {1400, 300, 100, 100}, 390, 844, {}, {1063, 32, 433, 938}},
      {"a phone on its side", {100, 300, 800, 500}, 844, 390, {}, {6, 152.5, 1500, 693}},
      {"no height: the width is the aspect, a wide viewer", {100, 300, 800, 500}, 390, 0, {}, {6, 30 + (938 - 612) / 2.0, 1500, 612}},
      // The application insists on 600 wide: the height follows its width, and it moves to stay on screen.
      {"a minimum width", {1000, 300, 400, 500}, 390, 844, {600, 1e9, {}}, {900, 32, 600, 938}},
      // It allows 700 high at most: the width follows.
      {"a maximum height", {100, 300, 800, 500}, 390, 844, {0, 700, {}}, {100, 32, 360, 700}},
      {"a maximum height, on its side", {100, 300, 800, 500}, 844, 390, {0, 500, {}}, {6, 152.5, 1082, 500}},
  };
  for (const auto& c : cases) {
    plant({window(7, 20, "app", c.before)});
    windows->setResponse(7, c.response);
    const auto size = manager->fitWindow(7, c.before, c.viewportW, c.viewportH);
    const auto after = windows->window(7)->frame;
    EXPECT_EQ(after, c.after) << c.name << ": " << after.x << "," << after.y << " " << after.width << "x" << after.height;
    EXPECT_EQ(size.width, after.width) << c.name;
    EXPECT_EQ(size.height, after.height) << c.name;
  }
}

TEST_F(WindowFittingTest, TheSettleWaitAcceptsAStableOrExpectedSample) {
  plant({window(7, 20, "app", {100, 32, 433, 938})});
  // The fit changed the size and the window shows it: accepted at the second sample.
  auto settled = manager->awaitSettledCaptureWindow(7, 20, WindowFrame{0, 0, 433, 938}, {100, 300, 800, 500});
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->window->windowId, 7u);
  EXPECT_EQ(settled->frame, (WindowFrame{100, 32, 433, 938}));
  EXPECT_THAT(sleeps, ::testing::ElementsAre(std::chrono::milliseconds(65), std::chrono::milliseconds(45)));

  // A fit that changed little: taken at the first sample.
  sleeps.clear();
  ASSERT_TRUE(manager->awaitSettledCaptureWindow(7, 20, WindowFrame{0, 0, 433, 938}, {100, 32, 430, 930}));
  EXPECT_EQ(sleeps.size(), 1u);

  // Without an expected size: two samples that agree.
  sleeps.clear();
  ASSERT_TRUE(manager->awaitSettledCaptureWindow(7, 20, std::nullopt, {100, 32, 433, 938}));
  EXPECT_EQ(sleeps.size(), 2u);

  // A window the capture never sees at the expected size: all fourteen samples, then the window as it is.
  sleeps.clear();
  settled = manager->awaitSettledCaptureWindow(7, 20, WindowFrame{0, 0, 600, 600}, {100, 32, 433, 938});
  ASSERT_TRUE(settled);
  EXPECT_EQ(sleeps.size(), 14u);
  EXPECT_EQ(settled->window->windowId, 7u);

  capture->failContent(true);
  EXPECT_FALSE(manager->awaitSettledCaptureWindow(7, 20, std::nullopt, {}));
}

}  // namespace
}  // namespace zv::app::host_tools
