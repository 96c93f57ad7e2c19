#pragma once
// The watchdog's own state: its 300 ms timer on the media queue (a session start runs a new one, a session end
// stops it), the record its ticks keep between them (the lock they last saw, when they last asked for a still, a
// rebuild or a look at the frontmost application, how many ticks the target window was missing, the cursor lock
// they last reported). What a tick decides, from the stream's frames and the session's target, and the status it
// reports, is the controller's (host_watchdog.cpp).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "app/support/serial_queue.hpp"

namespace zv::app::host {

class HostWatchdogTimer {
 public:
  // The ticks' record (media queue only).
  struct Record {
    bool wasScreenLocked = false;
    double lastUnlockUptime = 0;
    double lastFallbackCaptureUptime = 0;
    double lastAutoRebuildUptime = 0;
    double lastFocusReconcileUptime = 0;
    bool focusReconcileInFlight = false;
    int missingTargetWindowTicks = 0;
    bool cursorLocked = false;
  };

  // tick runs on queue; runTimer false: the owner runs the ticks itself.
  HostWatchdogTimer(support::SerialQueue& queue, std::function<void()> tick, bool runTimer);
  HostWatchdogTimer(const HostWatchdogTimer&) = delete;
  HostWatchdogTimer& operator=(const HostWatchdogTimer&) = delete;

  // A new timer (any thread): the one before it stops; baseline runs on the queue before the first tick.
  void start(std::function<void()> baseline);
  // Stops the running timer (any thread).
  void stop();

  // Media queue.
  Record& record() { return record_; }
  // The record of a new session: nothing seen, nothing reported.
  void resetRecord();

  static constexpr std::chrono::milliseconds kFirstTick{50};
  static constexpr std::chrono::milliseconds kPeriod{300};

 private:
  void schedule(std::uint64_t generation, std::chrono::milliseconds delay);

  support::SerialQueue& queue_;
  std::function<void()> tick_;
  bool runTimer_;
  std::atomic<std::uint64_t> generation_{0};
  // Media queue only.
  Record record_;
};

}  // namespace zv::app::host
