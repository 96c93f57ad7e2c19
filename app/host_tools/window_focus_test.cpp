// Focusing a window for the viewer and for the host's follow, with and without fitting, on the fake desktop.
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/host_tools/window_manager.hpp"
#include "app/host_tools/window_manager_test_support.hpp"

namespace zv::app::host_tools {
namespace {

using testing::window;
using testing::WindowManagerTest;

constexpr std::int32_t kEditor = 20, kTerm = 30, kViewer = 40;

class WindowFocusTest : public WindowManagerTest {
 protected:
  void SetUp() override {
    WindowManagerTest::SetUp();
    plant({window(1, kEditor, "editor", {200, 300, 800, 500}, "doc"), window(2, kTerm, "term", {900, 100, 500, 400}, "sh")},
          1);
  }
  std::expected<WindowManager::Focused, WindowAdaptError> focus(WindowManager::FocusRequest request) {
    return manager->focusWindow(request, stop.get_token());
  }
  static WindowManager::FocusRequest fit(std::optional<std::uint32_t> id, double w = 390, double h = 844) {
    WindowManager::FocusRequest r;
    r.windowId = id;
    r.keepPortraitFit = true;
    r.viewportWidthPt = w;
    r.viewportHeightPt = h;
    return r;
  }
  std::stop_source stop;
};

TEST_F(WindowFocusTest, AdaptingFitsTheFrontmostWindowMakesItTheTargetAndSavesItsGeometry) {
  const auto focused = focus(fit(std::nullopt));
  ASSERT_TRUE(focused) << focused.error().message.toStdString();
  EXPECT_EQ(support::json::toJson(focused->state), support::json::toJson(peer_rpc::RemoteWindowStateResponse{
                                                       true, 1u, "editor", "doc", 433, 938, std::nullopt}));
  EXPECT_EQ(focused->captureWindow->windowId, 1u);
  EXPECT_EQ(windows->window(1)->frame, (WindowFrame{200, 32, 433, 938}));
  const auto s = state();
  EXPECT_EQ(s.activeTarget->windowID, 1u);
  EXPECT_EQ(s.savedFrames.at(1).original, (WindowFrame{200, 300, 800, 500}));
  EXPECT_FALSE(s.pendingProgrammaticPID);
  EXPECT_EQ(s.lastViewportWidthPt, 390);

  // Fitted again (another viewport): the geometry from before the first fit stays.
  ASSERT_TRUE(focus(fit(1u, 844, 390)));
  EXPECT_EQ(state().savedFrames.at(1).original, (WindowFrame{200, 300, 800, 500}));
  // Back after a restore was queued but not yet done: the pending entry moves back, its count reset.
  manager->restoreDesktop(true);
  manager->withState([](WindowManager::State& st) { st.pendingRestoreFrames.at(1).restoreAttempts = 3; });
  ASSERT_TRUE(focus(fit(1u)));
  const auto again = state();
  EXPECT_TRUE(again.pendingRestoreFrames.empty());
  EXPECT_EQ(again.savedFrames.at(1).original, (WindowFrame{200, 300, 800, 500}));
  EXPECT_EQ(again.savedFrames.at(1).restoreAttempts, 0);
}

TEST_F(WindowFocusTest, APlainFocusEndsSingleAppModeAndAMissingWindowFallsBackToTheList) {
  ASSERT_TRUE(focus(fit(2u)));
  auto plain = fit(77u);  // not on screen, not in the list: the list's first (the target) is focused
  plain.keepPortraitFit = false;
  const auto focused = focus(plain);
  ASSERT_TRUE(focused);
  EXPECT_FALSE(focused->state.is_portrait_fit_active);
  EXPECT_EQ(focused->state.active_window_id, 2u);
  EXPECT_FALSE(focused->captureWindow);
  EXPECT_FALSE(state().activeTarget);
  EXPECT_EQ(windows->activeWindow(), 2u);

  plant({});
  const auto none = focus(plain);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, 404);
  EXPECT_EQ(none.error().message, "未找到可展示的应用窗口，请先在这台电脑上打开一个应用");
}

TEST_F(WindowFocusTest, OnlyAViewportLargerThan100x100IsRememberedAndOneThatIsNoNumberIsReplaced) {
  ASSERT_TRUE(focus(fit(1u, 100, 800)));
  EXPECT_EQ(state().lastViewportWidthPt, 393);
  ASSERT_TRUE(focus(fit(1u, 101, 101)));
  EXPECT_EQ(state().lastViewportWidthPt, 101);
  // Infinite or not a number: the default phone (393 x 740) instead.
  for (const double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    ASSERT_TRUE(focus(fit(1u, bad, 844)));
    EXPECT_EQ(windows->window(1)->frame.width, 498) << bad;
    EXPECT_EQ(state().lastViewportWidthPt, 393) << bad;
  }
}

TEST_F(WindowFocusTest, TheFollowTakesTheApplicationsOwnWindowAndGivesUpWhenAnotherComesToTheFront) {
  auto follow = fit(1u);  // a window of another application than the pid's
  follow.pid = kTerm;
  follow.followsFrontmostApp = true;
  auto followed = focus(follow);
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->state.active_window_id, 2u);

  // No window of the application: ten attempts 65 ms apart, then no window.
  sleeps.clear();
  follow.pid = kViewer;
  follow.windowId.reset();
  follow.followsFrontmostApp = false;
  auto missing = focus(follow);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, 404);
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(65)), 9);

  // The user brings a third application to the front meanwhile: cancelled at the next attempt.
  follow.followsFrontmostApp = true;
  windows->setActive(1);
  missing = focus(follow);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().cancelled);
  // Stopped: cancelled before the first attempt, whoever is in front.
  follow.followsFrontmostApp = false;
  sleeps.clear();
  stop.request_stop();
  EXPECT_TRUE(focus(follow).error().cancelled);
  EXPECT_TRUE(sleeps.empty());
}

// A stop that comes before the fit leaves the window where it was; one that comes while the fitted window
// settles keeps it from becoming the target. Either way the switch of our own is over.
TEST_F(WindowFocusTest, AStoppedFocusMakesNoTarget) {
  const WindowFrame before{200, 300, 800, 500};
  struct Case {
    const char* when;
    bool stopFirst;
    bool moved;
  } cases[] = {{"before the fit", true, false}, {"while it settles", false, true}};
  for (const auto& c : cases) {
    stop = {};
    if (c.stopFirst) {
      stop.request_stop();
    } else {
      onSleep = [this] { stop.request_stop(); };
    }
    const auto focused = focus(fit(1u));
    ASSERT_FALSE(focused) << c.when;
    EXPECT_TRUE(focused.error().cancelled) << c.when;
    const auto s = state();
    EXPECT_FALSE(s.activeTarget) << c.when;
    EXPECT_FALSE(s.pendingProgrammaticPID) << c.when;
    EXPECT_EQ(windows->window(1)->frame != before, c.moved) << c.when;
    onSleep = {};
  }
}

TEST_F(WindowFocusTest, AFullScreenWindowLeavesFullScreenIsSavedWindowedAndFitted) {
  windows->setStatesOf(1, {false, true, true});
  ASSERT_TRUE(focus(fit(1u)));
  const auto s = state();
  EXPECT_TRUE(s.savedFrames.at(1).wasNativeFullScreen());
  EXPECT_TRUE(s.savedFrames.at(1).nativeStates.maximizedVert);
  EXPECT_FALSE(windows->states(1)->any());
  EXPECT_EQ(windows->window(1)->frame.width, 433);
}

TEST_F(WindowFocusTest, AWindowOfThisProcessIsNeverFocused) {
  plant({window(5, testing::kOwnPid, "zvremote", {10, 10, 400, 300})}, 5);
  auto request = fit(5u);
  request.pid = testing::kOwnPid;
  // The host's own windows are never regular applications: not found.
  EXPECT_FALSE(focus(request));
}

}  // namespace
}  // namespace zv::app::host_tools
