// The test clock: sleeps wake in the order of their ends as time is advanced, a cancelled sleep leaves the
// clock, and a clock that goes wakes what still sleeps.
#include "app/support/virtual_clock.hpp"

#include <string>
#include <vector>

#include <QObject>

#include <gtest/gtest.h>

#include "app/support/task.hpp"

namespace zv::app::support {
namespace {

using namespace std::chrono_literals;
using Pauses = std::vector<std::chrono::milliseconds>;

class ClockOwner : public QObject {
 public:
  std::vector<std::string> seen;
  TaskSet tasks;

  // Records the virtual time after each of its sleeps.
  static QCoro::Task<> run(TaskGuard<ClockOwner> self, std::string name, VirtualClock* clock,
                           std::vector<std::chrono::milliseconds> pauses) {
    for (const auto pause : pauses) {
      co_await self.sleep(pause);
      if (!self) co_return;
      self->seen.push_back(name + "@" + std::to_string(clock->now().count()));
    }
  }
};

TEST(VirtualClock, WakesSleepsInTheOrderOfTheirEnds) {
  VirtualClock clock;
  ClockOwner owner;
  owner.tasks.spawn(&owner, &ClockOwner::run, std::string("a"), &clock, Pauses{200ms, 200ms, 200ms});
  owner.tasks.spawn(&owner, &ClockOwner::run, std::string("b"), &clock, Pauses{300ms, 100ms});
  EXPECT_EQ(clock.sleeping(), 2u);
  clock.advance(399ms);
  EXPECT_EQ(owner.seen, (std::vector<std::string>{"a@200", "b@300"}));
  clock.advance(1ms);
  // Equal ends wake in the order they began.
  EXPECT_EQ(owner.seen, (std::vector<std::string>{"a@200", "b@300", "a@400", "b@400"}));
  clock.advance(10s);
  EXPECT_EQ(owner.seen.back(), "a@600");
  EXPECT_EQ(clock.now(), 10400ms);
  EXPECT_EQ(clock.sleeping(), 0u);
}

TEST(VirtualClock, ACancelledSleepLeavesTheClockAndAGoneClockWakesTheRest) {
  ClockOwner owner;
  TaskHandle cancelled;
  {
    VirtualClock clock;
    cancelled = owner.tasks.spawn(&owner, &ClockOwner::run, std::string("c"), &clock, Pauses{1h});
    owner.tasks.spawn(&owner, &ClockOwner::run, std::string("d"), &clock, Pauses{1h});
    cancelled.cancel();
    EXPECT_TRUE(cancelled.isFinished());
    EXPECT_EQ(clock.sleeping(), 1u);
    bool reached = clock.advanceUntil([&] { return !owner.seen.empty(); }, 2h);
    EXPECT_TRUE(reached);
    EXPECT_EQ(owner.seen, std::vector<std::string>{"d@3600000"});
    owner.tasks.spawn(&owner, &ClockOwner::run, std::string("e"), &clock, Pauses{1h});
  }
  EXPECT_EQ(owner.seen.back(), "e@3600000") << "woken when the clock went";
}

}  // namespace
}  // namespace zv::app::support
