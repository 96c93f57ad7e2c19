#include "core/runtime/clock.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/runtime/test_loop.hpp"

namespace zv::runtime {
namespace {

using namespace std::chrono_literals;

TEST(ClockTest, WallTimeSinceEpochIsClampedAtZero) {
  struct Case {
    Clock::WallTime wall;
    std::int64_t millis;
    std::int64_t micros;
  };
  const std::vector<Case> cases = {
      {Clock::WallTime(-1ms), 0, 0},
      {Clock::WallTime(-1us), 0, 0},
      {Clock::WallTime(0us), 0, 0},
      {Clock::WallTime(1500us), 1, 1500},
      {Clock::WallTime(1'700'000'000'123'456us), 1'700'000'000'123, 1'700'000'000'123'456},
  };
  ManualClock clock;
  for (const auto& c : cases) {
    clock.set_wall(c.wall);
    EXPECT_EQ(clock.wall_millis(), c.millis) << c.wall.time_since_epoch().count();
    EXPECT_EQ(clock.wall_micros(), c.micros) << c.wall.time_since_epoch().count();
  }
}

TEST(ClockTest, RealClockHelpersReadTheSystemClock) {
  const std::int64_t before = now_millis();
  const std::int64_t micros = now_micros();
  EXPECT_GT(before, 1'600'000'000'000);
  EXPECT_GE(micros / 1000, before);
  EXPECT_GE(system_clock()->wall_millis(), before);
}

TEST(ClockTest, ManualWallClockMovesWithVirtualTime) {
  ManualClock clock(Clock::WallTime(10'000ms));
  const auto start = clock.monotonic();
  clock.advance(1500ms);
  EXPECT_EQ(clock.monotonic() - start, 1500ms);
  EXPECT_EQ(clock.wall_millis(), 11'500);
}

struct Wake {
  std::string who;
  Clock::Duration at;
  friend bool operator==(const Wake&, const Wake&) = default;
};

boost::asio::awaitable<void> sleeper(std::shared_ptr<ManualClock> clock, std::vector<Wake>& log, std::string who,
                                     std::vector<Clock::Duration> sleeps, Clock::TimePoint origin) {
  for (auto d : sleeps) {
    co_await clock->sleep_for(d);
    log.push_back({who, clock->monotonic() - origin});
  }
}

TEST(ClockTest, SleepersWakeInDeadlineOrderAtTheirOwnDeadline) {
  TestLoop loop;
  const auto origin = loop.clock()->monotonic();
  std::vector<Wake> log;
  loop.spawn(sleeper(loop.clock(), log, "c", {30ms}, origin));
  loop.spawn(sleeper(loop.clock(), log, "a", {10ms}, origin));
  loop.spawn(sleeper(loop.clock(), log, "b", {10ms, 10ms}, origin));  // sleeps again while time advances
  loop.spawn(sleeper(loop.clock(), log, "now", {0ms}, origin));
  loop.run_ready();
  EXPECT_EQ(log, (std::vector<Wake>{{"now", 0ms}}));

  loop.advance(25ms);
  EXPECT_EQ(log, (std::vector<Wake>{{"now", 0ms}, {"a", 10ms}, {"b", 10ms}, {"b", 20ms}}));
  EXPECT_EQ(loop.clock()->monotonic() - origin, 25ms);
  EXPECT_EQ(loop.clock()->sleepers(), 1u);

  loop.advance(5ms);
  EXPECT_EQ(log.back(), (Wake{"c", 30ms}));
  EXPECT_EQ(loop.clock()->sleepers(), 0u);
}

TEST(ClockTest, AbortedSleepLeavesNoSleeper) {
  TestLoop loop;
  std::vector<Wake> log;
  TaskHandle task = loop.spawn(sleeper(loop.clock(), log, "x", {10ms}, loop.clock()->monotonic()));
  loop.run_ready();
  ASSERT_EQ(loop.clock()->sleepers(), 1u);
  task.abort();
  loop.run_ready();
  EXPECT_TRUE(task.is_finished());
  EXPECT_EQ(loop.clock()->sleepers(), 0u);
  loop.advance(20ms);
  EXPECT_TRUE(log.empty());
}

TEST(ClockTest, IntervalTicksAtOnceThenEveryPeriodWithoutSkippingMissedTicks) {
  TestLoop loop;
  const auto origin = loop.clock()->monotonic();
  Interval interval(loop.clock(), 5s);
  std::vector<Clock::Duration> ticks;
  auto ticker = [&](int count) -> boost::asio::awaitable<void> {
    for (int i = 0; i < count; ++i) {
      co_await interval.tick();
      ticks.push_back(loop.clock()->monotonic() - origin);
    }
  };
  // Nobody ticks for 12 s: the ticks due at 0, 5 and 10 s all fire at once, the fourth waits for 15 s.
  loop.advance(12s);
  loop.spawn(ticker(4));
  loop.run_ready();
  EXPECT_EQ(ticks, (std::vector<Clock::Duration>{12s, 12s, 12s}));
  loop.advance(3s);
  EXPECT_EQ(ticks, (std::vector<Clock::Duration>{12s, 12s, 12s, 15s}));
}

}  // namespace
}  // namespace zv::runtime
