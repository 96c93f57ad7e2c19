// The window list, ending single-app mode and the restore passes, on the fake desktop.
#include "app/host_tools/window_manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/host_tools/window_manager_test_support.hpp"

namespace zv::app::host_tools {
namespace {

using ::testing::ElementsAre;
using testing::kOwnPid;
using testing::window;
using testing::WindowManagerTest;

std::vector<std::uint32_t> ids(const peer_rpc::RemoteWindowListResponse& list) {
  std::vector<std::uint32_t> out;
  for (const auto& w : list.windows) out.push_back(w.window_id);
  return out;
}

SavedWindowGeometry saved(std::uint32_t id, std::int32_t pid, WindowFrame frame, int attempts = 0) {
  return {id, pid, frame, {}, "t", attempts};
}

TEST_F(WindowManagerTest, TheListHoldsTheFrontWindowOfEachApplicationTheFrontmostFirst) {
  EXPECT_EQ(support::json::toJson(manager->listWindows({}, true)),
            (support::json::toJson(peer_rpc::RemoteWindowListResponse{false, std::nullopt, "桌面", {}, std::nullopt})));

  auto faint = window(8, 80, "faint", {0, 0, 800, 600});
  faint.opacity = 0.1;
  plant({window(1, 20, "editor", {0, 0, 200, 150}, "panel"), window(2, 30, "term", {0, 0, 640.5, 480}, " shell\n"),
         window(3, 20, "editor", {10, 20, 900, 700}, "doc"), window(4, 20, "editor", {0, 0, 800, 600}),
         window(5, 40, "narrow", {0, 0, 179, 500}), faint, window(6, 50, "Dock", {0, 0, 800, 600}),
         window(7, kOwnPid, "zvremote", {0, 0, 800, 600}), window(9, 60, "shield", {0, 0, 800, 600}),
         window(10, 30, "term", {0, 0, 800, 600})},
        3);
  const auto list = manager->listWindows({9}, true);
  // The frontmost application's focused window, then the other application's front-most one.
  EXPECT_THAT(ids(list), ElementsAre(3u, 2u));
  EXPECT_TRUE(list.windows[0].is_focused);
  EXPECT_FALSE(list.windows[1].is_focused);
  EXPECT_EQ(list.windows[1].width, 641);
  EXPECT_EQ(list.windows[1].window_title, "shell");
  EXPECT_EQ(list.active_window_id, 3u);
  EXPECT_EQ(list.active_app_name, "editor");
  EXPECT_EQ(state().observedFrontmostPID, 20);

  std::vector<platform::DesktopWindow> many;
  for (std::uint32_t i = 1; i <= 15; ++i) many.push_back(window(i, static_cast<std::int32_t>(100 + i), "app", {0, 0, 400, 300}));
  plant(many);
  EXPECT_EQ(manager->listWindows({}, true).windows.size(), 12u);
}

TEST_F(WindowManagerTest, TheTargetLeadsTheListWhileItIsLargeEnough) {
  plant({window(1, 30, "term", {0, 0, 800, 600}), window(2, 20, "editor", {0, 0, 800, 600}),
         window(3, 20, "editor", {0, 0, 400, 300})},
        1);
  manager->withState([](WindowManager::State& s) { s.activeTarget = ActiveSingleWindowTarget{3, 20, "editor", "x", {}}; });
  auto list = manager->listWindows({}, true);
  EXPECT_THAT(ids(list), ElementsAre(3u, 1u)) << "no other window of the target's application";
  EXPECT_TRUE(list.is_portrait_fit_active);
  EXPECT_EQ(list.active_window_id, 3u);

  windows->resize(3, 150, 300);
  list = manager->listWindows({}, true);
  EXPECT_THAT(ids(list), ElementsAre(2u, 1u)) << "too small: named, not listed; its application gives its front window";
  EXPECT_EQ(list.active_window_id, 3u);
}

TEST_F(WindowManagerTest, RestoringTheDesktopQueuesTheSavedWindowsAndDescribesTheDisplay) {
  // Without a target or saved windows: the desktop, and the priority is left as it was.
  manager->withState([](WindowManager::State& s) { s.pendingRestorePriorityWindowID = 4; });
  EXPECT_EQ(support::json::toJson(manager->restoreDesktop(true)),
            (support::json::toJson(
                peer_rpc::RemoteWindowStateResponse{false, std::nullopt, "桌面", "", 1512, 982, std::nullopt})));
  EXPECT_EQ(state().pendingRestorePriorityWindowID, 4u);

  // A saved window already pending keeps its pending entry and its count.
  manager->withState([](WindowManager::State& s) {
    s.savedFrames[1] = saved(1, 20, {10, 10, 500, 400});
    s.savedFrames[2] = saved(2, 20, {30, 30, 500, 400});
    s.pendingRestoreFrames[2] = saved(2, 20, {1, 1, 300, 300}, 3);
    s.activeTarget = ActiveSingleWindowTarget{1, 20, "editor", "doc", {}};
  });
  const auto reply = manager->restoreDesktop(true);
  EXPECT_EQ(reply.active_window_id, 1u);
  EXPECT_EQ(reply.active_app_name, "editor");
  EXPECT_EQ(reply.window_title, "doc");
  const auto s = state();
  EXPECT_FALSE(s.activeTarget);
  EXPECT_TRUE(s.savedFrames.empty());
  EXPECT_EQ(s.pendingRestoreFrames.at(2).original, (WindowFrame{1, 1, 300, 300}));
  EXPECT_EQ(s.pendingRestoreFrames.at(2).restoreAttempts, 3);
  EXPECT_EQ(s.pendingRestorePriorityWindowID, 1u);
  EXPECT_EQ(s.lastProgrammaticSwitchUptime, 100.0);
  EXPECT_TRUE(windows->requests().empty()) << "nothing is moved while the screen is locked";
}

TEST_F(WindowManagerTest, RestorePassesAcceptRetryAndGiveUpWindows) {
  plant({window(1, 20, "a", {0, 0, 300, 300}), window(2, 30, "b", {0, 0, 300, 300}), window(3, 40, "c", {0, 0, 300, 300}),
         window(4, 50, "d", {0, 0, 300, 300})});
  windows->setResponse(1, {0, 1e9, {40, 0, 10, 0}});  // back 40 off in x and 10 in size
  windows->setResponse(2, {0, 1e9, {0, 0, 40, 0}});   // back 40 off in size
  windows->endProcess(40);
  manager->withState([](WindowManager::State& s) {
    for (std::uint32_t id = 1; id <= 5; ++id) s.pendingRestoreFrames[id] = saved(id, 10 * int(id + 1), {100, 100, 500, 400});
    s.pendingRestoreFrames[4].pid = 50;
    s.activeTarget = ActiveSingleWindowTarget{4, 50, "d", "", {}};  // the target is never put back
  });
  const auto attempts = [&](std::uint32_t id) {
    const auto s = state();
    const auto it = s.pendingRestoreFrames.find(id);
    return it == s.pendingRestoreFrames.end() ? -1 : it->second.restoreAttempts;
  };

  locked = true;
  EXPECT_FALSE(manager->applyPendingRestores());
  EXPECT_EQ(state().pendingRestoreFrames.size(), 5u);
  locked = false;

  EXPECT_FALSE(manager->applyPendingRestores());
  EXPECT_EQ(attempts(1), 1) << "the place is off at the first attempt";
  EXPECT_EQ(attempts(2), 1);
  EXPECT_EQ(attempts(3), -1) << "its process ended";
  EXPECT_EQ(attempts(4), 0) << "the target";
  EXPECT_EQ(attempts(5), 1) << "not on screen";
  for (const auto& r : windows->requests()) EXPECT_EQ(r.find(" 3 "), std::string::npos) << r;

  EXPECT_FALSE(manager->applyPendingRestores());
  EXPECT_EQ(attempts(1), -1) << "the size alone decides from the second attempt";
  for (int pass = 3; pass <= 5; ++pass) {
    EXPECT_FALSE(manager->applyPendingRestores());
    EXPECT_EQ(attempts(2), pass);
  }
  EXPECT_EQ(attempts(5), -1) << "missing windows go at their fifth attempt";
  EXPECT_FALSE(manager->applyPendingRestores());
  EXPECT_EQ(attempts(2), -1) << "a window whose size does not come back goes at its sixth";
  EXPECT_EQ(attempts(4), 0);

  manager->withState([](WindowManager::State& s) { s.activeTarget.reset(); });
  EXPECT_TRUE(manager->applyPendingRestores());
  EXPECT_EQ(windows->window(4)->frame, (WindowFrame{100, 100, 500, 400}));
}

TEST_F(WindowManagerTest, ThePriorityWindowGoesBackLastAndFullScreenWindowsReturnToIt) {
  plant({window(1, 20, "a", {0, 0, 300, 300}), window(2, 30, "b", {0, 0, 300, 300})});
  manager->withState([](WindowManager::State& s) {
    s.pendingRestoreFrames[1] = saved(1, 20, {10, 10, 500, 400});
    s.pendingRestoreFrames[2] = saved(2, 30, {20, 20, 500, 400});
    s.pendingRestoreFrames[1].nativeStates.fullScreen = true;
    s.pendingRestorePriorityWindowID = 1;
  });
  EXPECT_TRUE(manager->applyPendingRestores());
  const auto requests = windows->requests();
  EXPECT_THAT(requests, ElementsAre("resize 2 500x400", "move 2 20,20", "resize 2 500x400", "resize 1 500x400",
                                    "move 1 10,10", "resize 1 500x400", "activate 1", "states 1 full"));
  EXPECT_TRUE(windows->states(1)->fullScreen);
  EXPECT_FALSE(state().pendingRestorePriorityWindowID);
}

TEST_F(WindowManagerTest, TheCurrentTargetFollowsItsWindowAndKeepsItsLastFrameWhenItCloses) {
  EXPECT_FALSE(manager->currentTarget());
  plant({window(1, 20, "a", {10, 10, 300, 300})});
  manager->withState([](WindowManager::State& s) { s.activeTarget = ActiveSingleWindowTarget{1, 20, "a", "", {}}; });
  windows->move(1, 50, 60);
  const auto moved = manager->currentTarget();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->frame, (WindowFrame{50, 60, 300, 300}));
  EXPECT_TRUE(moved->seen);
  windows->removeWindow(1);
  const auto gone = manager->currentTarget();
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->frame, (WindowFrame{50, 60, 300, 300}));
  EXPECT_FALSE(gone->seen);
}

}  // namespace
}  // namespace zv::app::host_tools
