#pragma once
// Time that a test drives. While a VirtualClock exists, every task sleep (support::Sleep) waits for advance()
// instead of a timer, so that a schedule of waits minutes long runs at once and in a fixed order. Main thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <utility>

namespace zv::app::support {

class Sleep;

class VirtualClock {
 public:
  VirtualClock();  // installs itself; one at a time
  ~VirtualClock();  // uninstalls, then wakes what still sleeps
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  // The time passed since the clock was made.
  std::chrono::milliseconds now() const { return now_; }
  // Moves time forward by `by` (a negative one is 0), waking each sleep whose end is reached in the order of those ends; after each
  // wake the events it queued run before time moves on.
  void advance(std::chrono::milliseconds by);
  // Moves time forward until pred holds (checked before each wake and at the end) or `limit` has passed; returns
  // whether it held.
  template <class Pred>
  bool advanceUntil(Pred pred, std::chrono::milliseconds limit);  // limit must not be negative
  std::size_t sleeping() const { return sleepers_.size(); }

  // The clock in use, or null (for Sleep).
  static VirtualClock* current();
  void add(Sleep* sleep, std::chrono::milliseconds duration);
  void remove(Sleep* sleep);

 private:
  // Wakes the earliest sleep that ends by `until`; false when none does.
  bool wakeNext(std::chrono::milliseconds until);
  static void runQueuedEvents();

  std::chrono::milliseconds now_{0};
  std::uint64_t order_ = 0;
  // Keyed by end time, then by the order of adding, so that equal ends wake first come first.
  std::map<std::pair<std::chrono::milliseconds, std::uint64_t>, Sleep*> sleepers_;
};

template <class Pred>
bool VirtualClock::advanceUntil(Pred pred, std::chrono::milliseconds limit) {
  const auto until = now_ + limit;
  runQueuedEvents();
  while (!pred()) {
    if (!wakeNext(until)) {
      now_ = until;
      return pred();
    }
  }
  return true;
}

}  // namespace zv::app::support
