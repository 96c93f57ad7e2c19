// The watchdog: a tick every 300 ms on the media queue while a session runs. It notices lock changes that no
// notice reported, keeps the peer's picture alive (stills, rebuilds, the encoder's keepalive), follows the
// single-app target window (its frame, its size, its closing) or else a pinned display or the frontmost
// application's, looks again at the frontmost application now and then, and reports the stream's status to the
// core.
#include <cmath>
#include <cstdlib>

#include "app/host/host_controller.hpp"

namespace zv::app::host {
namespace {

constexpr double kFreshFrameGrace = 0.22;
constexpr double kStaleFrame = 0.35;
constexpr double kFallbackSpacing = 0.35;
constexpr double kFreshFrameGiveUp = 0.85;
constexpr double kRebuildSpacing = 1.8;
constexpr double kRecentUnlock = 6.0;
constexpr double kWindowRestartSpacing = 0.45;
constexpr int kWindowSizeSlack = 8;
constexpr double kReconcileSpacing = 0.7;
constexpr int kMissingWindowTicks = 2;

}  // namespace

void HostController::startTelemetryTimer() {
  const std::uint64_t generation = ++watchdogGeneration_;
  screenLock_->forgetLockNotice();
  mediaQueue_.post([this] { resetWatchdogBaseline(); });
  if (parts_.runWatchdogTimer) scheduleWatchdogTick(generation, kWatchdogFirstTick);
}

void HostController::scheduleWatchdogTick(std::uint64_t generation, std::chrono::milliseconds delay) {
  mediaQueue_.postAfter(delay, [this, generation] {
    // A session end or a newer start stops this timer.
    if (generation != watchdogGeneration_) return;
    captureWatchdogTick();
    scheduleWatchdogTick(generation, kWatchdogPeriod);
  });
}

void HostController::resetWatchdogBaseline() {
  // The first ticks see neither a lock change nor a stale stream.
  wasScreenLocked_ = isScreenLockedNow();
  lastLiveFrameUptime_ = parts_.uptime();
}

void HostController::captureWatchdogTick() {
  if (!core_ || !sessionActive()) return;
  const double now = parts_.uptime();
  const bool locked = isScreenLockedNow();
  const auto rebuild = [this] { enqueueCaptureTransition([this] { startCaptureForCurrentTarget(); }); };

  if (locked == wasScreenLocked_) {
    // Windows still waiting to go back after single-app mode; a restore already running is left alone.
    if (!locked && !windowManager_->inSingleAppMode())
      schedulePendingWindowRestore(true);
  } else {
    // A lock change the notices missed.
    wasScreenLocked_ = locked;
    injector_->withState([&](HostInputInjector::State& s) {
      s.lastUserActivityUptime = now;
      if (locked) {
        s.customTargetBounds.reset();
        s.targetOwnerPID.reset();
      }
    });
    if (locked) {
      cancelPendingWindowRestore();
      windowManager_->leaveSingleAppMode(true);
    } else {
      lastUnlockUptime_ = now;
      schedulePendingWindowRestore(false);
    }
    reportScreenLockToCaller(locked);
    lastAutoRebuildUptime_ = now;
    rebuild();
  }

  const double stale = now - lastLiveFrameUptime_;
  const bool awaitingFresh = !locked && expectedFreshFrameAfterUptime_ > 0 &&
                             lastLiveFrameUptime_ < expectedFreshFrameAfterUptime_ &&
                             now - expectedFreshFrameAfterUptime_ >= kFreshFrameGrace;
  const bool recentUnlock = !locked && lastUnlockUptime_ > 0 && lastLiveFrameUptime_ < lastUnlockUptime_ &&
                            now - lastUnlockUptime_ < kRecentUnlock;
  const bool streaming = streamRunning_;

  if (!isSwitchingStream_) {
    if (awaitingFresh) {
      if (now - lastFallbackCaptureUptime_ >= kFallbackSpacing) {
        lastFallbackCaptureUptime_ = now;
        startFallbackCapture(true);
      }
      if (now - expectedFreshFrameAfterUptime_ >= kFreshFrameGiveUp) {
        expectedFreshFrameAfterUptime_ = 0;
        if (now - lastAutoRebuildUptime_ > kRebuildSpacing) {
          lastAutoRebuildUptime_ = now;
          rebuild();
        }
      }
    } else if ((locked || recentUnlock || !streaming) && stale > kStaleFrame) {
      startFallbackCapture(false);
      if (!locked && (!streaming || recentUnlock) && now - lastAutoRebuildUptime_ > kRebuildSpacing) {
        lastAutoRebuildUptime_ = now;
        rebuild();
      }
    } else {
      encoder_.encodeKeepaliveIfIdle();
    }
  }

  if (!locked) {
    followTargetOrDisplay(now);
  } else {
    clearInputTarget();
    missingTargetWindowMissCount_ = 0;
    if (lastCursorLocked_) {
      lastCursorLocked_ = false;
      core_->notifyHostCursorLock(false);
    }
  }
  publishStreamStatus(locked);
}

void HostController::startFocusReconcile(double now) {
  if (isSwitchingStream_ || isAppFocusReconcileInFlight_ || now - lastAppFocusReconcileUptime_ < kReconcileSpacing)
    return;
  lastAppFocusReconcileUptime_ = now;
  isAppFocusReconcileInFlight_ = true;
  windowQueue_.post([this] {
    reconcileAppFocus(false);
    mediaQueue_.post([this] { isAppFocusReconcileInFlight_ = false; });
  });
}

void HostController::followTargetOrDisplay(double now) {
  const auto target = windowManager_->withState([](auto& s) { return s.activeTarget; });
  const bool switching = programmaticSwitchDelay(0).has_value();
  if (!target) {
    // Display mode: a valid pin, else the frontmost application's display, wins over the display streamed now.
    missingTargetWindowMissCount_ = 0;
    startFocusReconcile(now);
    auto preferred = validPinnedDisplayID();
    if (!preferred) preferred = preferredDisplayID(windowManager_->withState([](auto& s) { return s.observedFrontmostPID; }));
    if (preferred && *preferred != activeCapturedDisplayID_) {
      activeCapturedDisplayID_ = *preferred;
      enqueueCaptureTransition([this] { startFullDesktopStream(); });
    }
    return;
  }
  const auto current = windowManager_->currentTarget();
  // While the window manager switches applications itself the window may be away for a moment.
  if ((!current || !current->seen) && !switching) {
    if (++missingTargetWindowMissCount_ < kMissingWindowTicks || isSwitchingStream_) return;
    // The window closed: the desktop again, and the caller hears of it.
    missingTargetWindowMissCount_ = 0;
    const auto state = windowManager_->restoreDesktop(true);
    schedulePendingWindowRestore(true);
    enqueueCaptureTransition([this] { startFullDesktopStream(); });
    notifyCallerWindowState(state, std::nullopt);
    return;
  }
  missingTargetWindowMissCount_ = 0;
  if (current) {
    // Pointer positions map into the window where it is now.
    const auto bounds = platform::pixelsOf(current->frame);
    injector_->setTargetWindow(bounds, target->pid);
    // A window stream of another window, or of a window that changed size, starts again (not too often).
    const auto& streamed = activeSingleWindowPointSize_;
    if (streamed.width > 0 && (target->windowID != activeSingleWindowID_ ||
                               std::abs(bounds.width - streamed.width) > kWindowSizeSlack ||
                               std::abs(bounds.height - streamed.height) > kWindowSizeSlack)) {
      if (isSwitchingStream_) return;
      if (now - lastAutoRebuildUptime_ > kWindowRestartSpacing) {
        lastAutoRebuildUptime_ = now;
        enqueueCaptureTransition([this] { restartTargetWindow(); });
      }
    }
  }
  if (!switching) startFocusReconcile(now);
}

void HostController::publishStreamStatus(bool locked) {
  // Sent when it changed, else at most every few seconds: the server needs no report per tick.
  const StatusReport report{activeWidth_, activeHeight_, activeTargetFPS_, activeTargetKbps_, activeIsRelay_,
                            false, locked};
  const double now = parts_.uptime();
  if (lastStatus_ == report && now - lastStatusUptime_ < kStatusRepeatSeconds) return;
  lastStatus_ = report;
  lastStatusUptime_ = now;
  if (core_) {
    core_->notifyHostStats(report.width, report.height, report.fps, report.kbps, report.isRelay, report.privacy,
                           report.locked);
  }
}

}  // namespace zv::app::host
