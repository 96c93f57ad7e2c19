#include "app/host/host_watchdog_timer.hpp"

#include <utility>

namespace zv::app::host {

HostWatchdogTimer::HostWatchdogTimer(support::SerialQueue& queue, std::function<void()> tick, bool runTimer)
    : queue_(queue), tick_(std::move(tick)), runTimer_(runTimer) {}

void HostWatchdogTimer::start(std::function<void()> baseline) {
  const std::uint64_t generation = ++generation_;
  queue_.post(std::move(baseline));
  if (runTimer_) schedule(generation, kFirstTick);
}

void HostWatchdogTimer::stop() { ++generation_; }

void HostWatchdogTimer::schedule(std::uint64_t generation, std::chrono::milliseconds delay) {
  queue_.postAfter(delay, [this, generation] {
    // A session end or a newer start stops this timer.
    if (generation != generation_) return;
    tick_();
    schedule(generation, kPeriod);
  });
}

void HostWatchdogTimer::resetRecord() { record_ = {}; }

}  // namespace zv::app::host
