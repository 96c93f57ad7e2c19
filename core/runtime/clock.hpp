#pragma once
// Time for the core, behind one injectable interface: wall-clock time for what travels on the wire, monotonic time
// for time-outs, and sleeping through the clock so that tests can run time-driven code on a manual clock without
// real sleeping.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

namespace zv::runtime {

class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;
  using WallTime = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;

  virtual WallTime wall_now() const = 0;
  virtual TimePoint monotonic() const = 0;

  // Completes once monotonic() has reached deadline (at once when it already has). Cancellable: a cancelled sleep
  // ends the awaiting coroutine with operation_aborted.
  virtual boost::asio::awaitable<void> sleep_until(TimePoint deadline) = 0;
  boost::asio::awaitable<void> sleep_for(Duration duration);

  // Wall time since the Unix epoch; 0 when the clock reads earlier than the epoch.
  std::int64_t wall_millis() const;
  std::int64_t wall_micros() const;
};

// The process's real clock (system wall clock, steady clock, Asio timers).
const std::shared_ptr<Clock>& system_clock();

// Wall milliseconds and microseconds since the Unix epoch on the real clock, 0 before the epoch.
std::int64_t now_millis();
std::int64_t now_micros();

// A clock for tests: time stands still until advance() moves it. Sleepers fire in deadline order (equal deadlines
// in the order they began), each resumed on its own executor; nothing sleeps for real. Thread-safe.
class ManualClock final : public Clock {
 public:
  // Starts at an arbitrary monotonic origin, with the wall clock at wall_start.
  explicit ManualClock(WallTime wall_start = WallTime(std::chrono::milliseconds(1'700'000'000'000)));
  ~ManualClock() override;  // cancels every sleeper still waiting
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  WallTime wall_now() const override;
  TimePoint monotonic() const override;
  boost::asio::awaitable<void> sleep_until(TimePoint deadline) override;

  // Moves time forward to now + duration (or to deadline), firing every sleeper due on the way in deadline order;
  // time never moves backwards. The woken coroutines run later on their executors and see the new time; TestLoop
  // advances step by step so that each runs with the clock at its own deadline.
  void advance(Duration duration);
  void advance_to(TimePoint deadline);
  // Sets the wall clock without moving monotonic time (a wall clock may jump, also before the epoch).
  void set_wall(WallTime wall);

  // The earliest deadline of a waiting sleeper, and how many wait.
  std::optional<TimePoint> next_deadline() const;
  std::size_t sleepers() const;
  // Whether some sleeper waits for exactly this deadline: a test can wait for one sleep among others.
  bool has_sleeper_until(TimePoint deadline) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A periodic schedule of ticks: the first is due at creation, then one every period. A tick that came due while
// the owner was busy fires as soon as tick() is awaited; missed ticks are not skipped. A cancelled tick() consumes
// no tick. To race ticks against something else with Asio's awaitable operators, race ready() and then call
// consume(): the operators drop the result of a branch that loses, and ready() has nothing to lose.
class Interval {
 public:
  Interval(std::shared_ptr<Clock> clock, Clock::Duration period);

  // Waits for the next tick and takes it.
  boost::asio::awaitable<void> tick();
  // Completes when a tick is due; takes nothing.
  boost::asio::awaitable<void> ready();
  // Takes the due tick: the next one is one period later.
  void consume() { next_ += period_; }
  Clock::TimePoint next_due() const { return next_; }

 private:
  std::shared_ptr<Clock> clock_;
  Clock::Duration period_;
  Clock::TimePoint next_;
};

}  // namespace zv::runtime
