// The watchdog's timer: ticks on its queue until stopped or started again, the baseline before the first tick,
// and a record that a new session starts afresh.
#include "app/host/host_watchdog_timer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zv::app::host {
namespace {

TEST(HostWatchdogTimer, TicksOnItsQueueAfterTheBaselineUntilStopped) {
  support::SerialQueue queue("zv-watchdog-test");
  std::atomic<int> ticks{0};
  std::atomic<int> baselineTicks{-1};
  HostWatchdogTimer timer(queue, [&] { ++ticks; }, true);
  timer.start([&] { baselineTicks = ticks.load(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ticks < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(ticks.load(), 2);
  EXPECT_EQ(baselineTicks.load(), 0);
  timer.stop();
  queue.sync([] {});
  const int stopped = ticks;
  std::this_thread::sleep_for(HostWatchdogTimer::kPeriod * 2);
  queue.sync([] {});
  EXPECT_EQ(ticks.load(), stopped);
  queue.close();
}

TEST(HostWatchdogTimer, WithoutItsTimerOnlyTheBaselineRuns) {
  support::SerialQueue queue("zv-watchdog-test");
  std::atomic<int> ticks{0};
  std::atomic<bool> baseline{false};
  HostWatchdogTimer timer(queue, [&] { ++ticks; }, false);
  timer.start([&] { baseline = true; });
  std::this_thread::sleep_for(HostWatchdogTimer::kFirstTick * 3);
  queue.sync([] {});
  EXPECT_TRUE(baseline);
  EXPECT_EQ(ticks.load(), 0);
  queue.close();
}

TEST(HostWatchdogTimer, ANewSessionStartsWithAnEmptyRecord) {
  support::SerialQueue queue("zv-watchdog-test");
  HostWatchdogTimer timer(queue, [] {}, false);
  timer.record().wasScreenLocked = true;
  timer.record().lastFallbackCaptureUptime = 12;
  timer.resetRecord();
  EXPECT_FALSE(timer.record().wasScreenLocked);
  EXPECT_EQ(timer.record().lastFallbackCaptureUptime, 0);
  queue.close();
}

}  // namespace
}  // namespace zv::app::host
