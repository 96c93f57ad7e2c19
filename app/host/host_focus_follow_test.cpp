// What following the local user keeps: only the newest delayed reconcile runs and the session's end drops it, a
// newer follow stops the one before, a refused follow is left alone for a while, and the window manager's own
// switches hold the follow back until they settle.
#include "app/host/host_focus_follow.hpp"

#include <atomic>
#include <thread>

#include "app/host_tools/window_manager_test_support.hpp"

namespace zv::app::host {
namespace {

class HostFocusFollowTest : public host_tools::testing::WindowManagerTest {
 protected:
  void SetUp() override {
    WindowManagerTest::SetUp();
    follow = std::make_unique<HostFocusFollow>(queue, *manager, [this] { return now.load(); });
  }
  void TearDown() override { queue.close(); }

  support::SerialQueue queue{"zv-focus-follow-test"};
  std::unique_ptr<HostFocusFollow> follow;
};

TEST_F(HostFocusFollowTest, OnlyTheNewestReconcileRunsAndTheSessionsEndDropsIt) {
  std::atomic<int> first{0}, second{0}, dropped{0};
  follow->scheduleReconcile(0, [&] { ++first; });
  follow->scheduleReconcile(0, [&] { ++second; });
  // Posted after both with the same delay, so it runs after them.
  std::atomic<bool> passed{false};
  queue.postAfter(std::chrono::milliseconds(80), [&] { passed = true; });
  while (!passed) std::this_thread::yield();
  queue.sync([] {});
  EXPECT_EQ(first.load(), 0);
  EXPECT_EQ(second.load(), 1);

  follow->scheduleReconcile(0, [&] { ++dropped; });
  follow->cancelReconcile();
  passed = false;
  queue.postAfter(std::chrono::milliseconds(80), [&] { passed = true; });
  while (!passed) std::this_thread::yield();
  queue.sync([] {});
  EXPECT_EQ(dropped.load(), 0);
}

TEST_F(HostFocusFollowTest, ANewerFollowStopsTheOneBeforeAndStopFollowStopsTheLast) {
  const auto older = follow->beginFollow();
  const auto newer = follow->beginFollow();
  EXPECT_TRUE(older.stop_requested());
  EXPECT_FALSE(newer.stop_requested());
  follow->stopFollow();
  EXPECT_TRUE(newer.stop_requested());
}

TEST_F(HostFocusFollowTest, ARefusedFollowIsLeftAloneForAWhile) {
  follow->noteFailedFollow(42, 7);
  EXPECT_TRUE(follow->recentlyFailed(42, 7));
  EXPECT_FALSE(follow->recentlyFailed(42, 8));
  EXPECT_FALSE(follow->recentlyFailed(43, 7));
  now = now + HostFocusFollow::kFailedFollowQuiet;
  EXPECT_FALSE(follow->recentlyFailed(42, 7));
  follow->noteFailedFollow(42, 7);
  follow->clearFailedFollow();
  EXPECT_FALSE(follow->recentlyFailed(42, 7));
}

TEST_F(HostFocusFollowTest, TheWindowManagersOwnSwitchHoldsTheFollowBackUntilItSettles) {
  EXPECT_EQ(follow->programmaticSwitchDelay(0), std::nullopt);
  manager->withState([&](auto& s) { s.pendingProgrammaticPID = 42; });
  EXPECT_EQ(follow->programmaticSwitchDelay(0), HostFocusFollow::kPendingSwitchDelay);
  manager->withState([&](auto& s) {
    s.pendingProgrammaticPID.reset();
    s.lastProgrammaticSwitchUptime = now.load() - 0.5;
  });
  const auto delay = follow->programmaticSwitchDelay(0);
  ASSERT_TRUE(delay);
  EXPECT_NEAR(*delay, HostFocusFollow::kProgrammaticSwitchSettle - 0.5 + HostFocusFollow::kAfterSwitchExtra, 1e-9);
  // A longer wait asked for wins.
  EXPECT_EQ(follow->programmaticSwitchDelay(2.0), 2.0);
  now = now + HostFocusFollow::kProgrammaticSwitchSettle;
  EXPECT_EQ(follow->programmaticSwitchDelay(2.0), std::nullopt);
}

}  // namespace
}  // namespace zv::app::host
