#pragma once
// The watchdog's own state: its 300 ms timer on the media queue (a session start runs a new one, a session end
// stops it), the record its ticks keep between them (the lock they last saw, when they last asked for a still, a
// rebuild or a look at the frontmost application, how many ticks the target window was missing, the cursor lock
// they last reported) and the stream status they report to the core, sent when it changed and otherwise at most
// every few seconds. What a tick decides, from the stream's frames and the session's target, is the
// controller's (host_watchdog.cpp).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/support/serial_queue.hpp"

namespace zv::app::host {

class HostWatchdogTimer {
 public:
  // What a tick reports to the core.
  struct StatusReport {
    std::uint16_t width, height, fps;
    std::uint32_t kbps;
    bool isRelay, privacy, locked;
    bool operator==(const StatusReport&) const = default;
  };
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

  // tick runs on queue; uptime: seconds of the monotonic clock; runTimer false: the owner runs the ticks itself.
  HostWatchdogTimer(support::SerialQueue& queue, std::function<void()> tick, std::function<double()> uptime,
                    bool runTimer);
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
  // Whether report goes to the core now: it changed, or the last went out kStatusRepeatSeconds ago or more. A
  // report that goes is remembered.
  bool takeStatusReport(const StatusReport& report);

  static constexpr std::chrono::milliseconds kFirstTick{50};
  static constexpr std::chrono::milliseconds kPeriod{300};
  static constexpr double kStatusRepeatSeconds = 3.0;

 private:
  void schedule(std::uint64_t generation, std::chrono::milliseconds delay);

  support::SerialQueue& queue_;
  std::function<void()> tick_;
  std::function<double()> uptime_;
  bool runTimer_;
  std::atomic<std::uint64_t> generation_{0};
  // Media queue only.
  Record record_;
  std::optional<StatusReport> lastStatus_;
  double lastStatusUptime_ = 0;
};

}  // namespace zv::app::host
