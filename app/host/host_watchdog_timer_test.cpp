// The watchdog's timer: ticks on its queue until stopped or started again, the baseline before the first tick,
// and the status report sent when it changed or when the last is old enough.
#include "app/host/host_watchdog_timer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zv::app::host {
namespace {

using Report = HostWatchdogTimer::StatusReport;

TEST(HostWatchdogTimer, TicksOnItsQueueAfterTheBaselineUntilStopped) {
  support::SerialQueue queue("zv-watchdog-test");
  std::atomic<int> ticks{0};
  std::atomic<int> baselineTicks{-1};
  HostWatchdogTimer timer(queue, [&] { ++ticks; }, [] { return 0.0; }, true);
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
  HostWatchdogTimer timer(queue, [&] { ++ticks; }, [] { return 0.0; }, false);
  timer.start([&] { baseline = true; });
  std::this_thread::sleep_for(HostWatchdogTimer::kFirstTick * 3);
  queue.sync([] {});
  EXPECT_TRUE(baseline);
  EXPECT_EQ(ticks.load(), 0);
  queue.close();
}

TEST(HostWatchdogTimer, StatusGoesWhenItChangedOrAfterTheRepeatTime) {
  support::SerialQueue queue("zv-watchdog-test");
  double now = 10;
  HostWatchdogTimer timer(queue, [] {}, [&] { return now; }, false);
  const Report report{1920, 1080, 60, 20000, false, false, false};
  EXPECT_TRUE(timer.takeStatusReport(report));
  now += 1;
  EXPECT_FALSE(timer.takeStatusReport(report));
  auto locked = report;
  locked.locked = true;
  EXPECT_TRUE(timer.takeStatusReport(locked));
  now += HostWatchdogTimer::kStatusRepeatSeconds - 0.1;
  EXPECT_FALSE(timer.takeStatusReport(locked));
  now += 0.1;
  EXPECT_TRUE(timer.takeStatusReport(locked));
  // A new session reports at once.
  timer.record().wasScreenLocked = true;
  timer.resetRecord();
  EXPECT_FALSE(timer.record().wasScreenLocked);
  EXPECT_TRUE(timer.takeStatusReport(locked));
  queue.close();
}

}  // namespace
}  // namespace zv::app::host
