// The watchdog: a tick every 300 ms on the media queue while a session runs. It notices lock changes that no
// notice reported, keeps the peer's picture alive (stills, rebuilds, the encoder's keepalive), follows the
// single-app target window (its frame, its size, its closing) or else a pinned display or the frontmost
// application's, looks again at the frontmost application now and then, and reports the stream's status to the
// core on every tick. Its timer and the record its ticks keep are the watchdog timer's (host_watchdog_timer.*).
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
  screenLock_->forgetLockNotice();
  watchdog_->start([this] { resetWatchdogBaseline(); });
}

void HostController::resetWatchdogBaseline() {
  // The first ticks see neither a lock change nor a stale stream.
  watchdog_->record().wasScreenLocked = isScreenLockedNow();
  lastLiveFrameUptime_ = parts_.uptime();
}

void HostController::captureWatchdogTick() {
  if (!core_ || !sessionActive()) return;
  const double now = parts_.uptime();
  const bool locked = isScreenLockedNow();
  auto& record = watchdog_->record();
  const auto rebuild = [this] { enqueueCaptureTransition([this] { startCaptureForCurrentTarget(); }); };

  if (locked == record.wasScreenLocked) {
    // Windows still waiting to go back after single-app mode; a restore already running is left alone.
    if (!locked && !windowManager_->inSingleAppMode())
      schedulePendingWindowRestore(true);
  } else {
    // A lock change the notices missed.
    record.wasScreenLocked = locked;
    injector_->declareUserActivity(true);
    if (locked) {
      injector_->withState([](HostInputInjector::State& s) {
        s.customTargetBounds.reset();
        s.targetOwnerPID.reset();
      });
    }
    if (locked) {
      cancelPendingWindowRestore();
      windowManager_->leaveSingleAppMode(true);
    } else {
      record.lastUnlockUptime = now;
      schedulePendingWindowRestore(false);
    }
    reportScreenLockToCaller(locked);
    record.lastAutoRebuildUptime = now;
    rebuild();
  }

  const double stale = now - lastLiveFrameUptime_;
  const bool awaitingFresh = !locked && expectedFreshFrameAfterUptime_ > 0 &&
                             lastLiveFrameUptime_ < expectedFreshFrameAfterUptime_ &&
                             now - expectedFreshFrameAfterUptime_ >= kFreshFrameGrace;
  const bool recentUnlock = !locked && record.lastUnlockUptime > 0 && lastLiveFrameUptime_ < record.lastUnlockUptime &&
                            now - record.lastUnlockUptime < kRecentUnlock;
  const bool streaming = streamRunning_;

  if (!isSwitchingStream_) {
    if (awaitingFresh) {
      if (now - record.lastFallbackCaptureUptime >= kFallbackSpacing) {
        record.lastFallbackCaptureUptime = now;
        startFallbackCapture(true);
      }
      if (now - expectedFreshFrameAfterUptime_ >= kFreshFrameGiveUp) {
        expectedFreshFrameAfterUptime_ = 0;
        if (now - record.lastAutoRebuildUptime > kRebuildSpacing) {
          record.lastAutoRebuildUptime = now;
          rebuild();
        }
      }
    } else if ((locked || recentUnlock || !streaming) && stale > kStaleFrame) {
      startFallbackCapture(false);
      if (!locked && (!streaming || recentUnlock) && now - record.lastAutoRebuildUptime > kRebuildSpacing) {
        record.lastAutoRebuildUptime = now;
        rebuild();
      }
    } else {
      encoder_.encodeKeepaliveIfIdle();
    }
  }

  if (!locked) {
    followTargetOrDisplay(now);
    reportCursorCapture();
  } else {
    clearInputTarget();
    record.missingTargetWindowTicks = 0;
    if (record.cursorLocked) {
      record.cursorLocked = false;
      core_->notifyHostCursorLock(false);
    }
  }
  publishStreamStatus(locked);
}

void HostController::reportCursorCapture() {
  if (!parts_.activity || !core_) return;
  // A program that captured the pointer, not a menu or a drag (our own injected presses included).
  auto& record = watchdog_->record();
  const bool capturing = parts_.activity->pointerHeldElsewhere();
  if (capturing == record.cursorLocked) return;
  record.cursorLocked = capturing;
  core_->notifyHostCursorLock(capturing);
}

void HostController::startFocusReconcile(double now) {
  auto& record = watchdog_->record();
  if (isSwitchingStream_ || record.focusReconcileInFlight || now - record.lastFocusReconcileUptime < kReconcileSpacing)
    return;
  record.lastFocusReconcileUptime = now;
  record.focusReconcileInFlight = true;
  windowQueue_.post([this] {
    reconcileAppFocus(false);
    mediaQueue_.post([this] { watchdog_->record().focusReconcileInFlight = false; });
  });
}

void HostController::followTargetOrDisplay(double now) {
  auto& record = watchdog_->record();
  const auto target = windowManager_->withState([](auto& s) { return s.activeTarget; });
  const bool switching = focus_->programmaticSwitchDelay(0).has_value();
  if (!target) {
    // Display mode: a valid pin, else the frontmost application's display, wins over the display streamed now.
    record.missingTargetWindowTicks = 0;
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
    if (++record.missingTargetWindowTicks < kMissingWindowTicks || isSwitchingStream_) return;
    // The window closed: the desktop again, and the caller hears of it.
    record.missingTargetWindowTicks = 0;
    const auto state = windowManager_->restoreDesktop(true);
    schedulePendingWindowRestore(true);
    enqueueCaptureTransition([this] { startFullDesktopStream(); });
    notifyCallerWindowState(state, std::nullopt);
    return;
  }
  record.missingTargetWindowTicks = 0;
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
      if (now - record.lastAutoRebuildUptime > kWindowRestartSpacing) {
        record.lastAutoRebuildUptime = now;
        enqueueCaptureTransition([this] { restartTargetWindow(); });
      }
    }
  }
  if (!switching) startFocusReconcile(now);
}

void HostController::publishStreamStatus(bool locked) {
  if (!core_) return;
  // The shield counts while it covers something: its windows are listed only while it is on.
  const bool privacy = !shield_->activeShieldWindowNumbers().empty();
  core_->notifyHostStats(activeWidth_, activeHeight_, activeTargetFPS_, activeTargetKbps_, activeIsRelay_, privacy,
                         locked);
}

}  // namespace zv::app::host
