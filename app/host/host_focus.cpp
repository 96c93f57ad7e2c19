// Following the local user: when another application's window becomes active, the user switches desktops or
// the monitor layout changes. In single-app mode the stream follows the frontmost application's window (and
// the caller hears of the new window); in display mode it moves to the display of the frontmost application
// (unless the peer pinned one), or, on the same display, checks that a fresh frame comes. Switches the window
// manager makes itself are not followed: a reconcile looks again once they have settled.
#include <QMetaObject>

#include "app/host/host_controller.hpp"

namespace zv::app::host {
namespace {

constexpr std::chrono::milliseconds kFreshFrameCheckDelay{180};
// How long after a desktop switch a reconcile looks again.
constexpr double kSpaceChangeDelay = 0.42;

}  // namespace

void HostController::startWorkspaceMonitor() {
  if (!parts_.workspace) return;
  // The monitor's thread only hands over: the changes are handled on the main thread.
  std::weak_ptr<HostController> weak = weak_from_this();
  QObject* context = observerContext_.get();
  const auto onMain = [weak, context](std::function<void(HostController&)> fn) {
    QMetaObject::invokeMethod(
        context,
        [weak, fn = std::move(fn)] {
          if (auto self = weak.lock()) fn(*self);
        },
        Qt::QueuedConnection);
  };
  parts_.workspace->start({
      [onMain](std::int32_t pid) { onMain([pid](HostController& c) { c.handleFrontmostApplicationChange(pid); }); },
      [onMain] { onMain([](HostController& c) { c.handleActiveSpaceChange(); }); },
      [onMain] { onMain([](HostController& c) { c.handleScreenParametersChange(); }); },
  });
}

std::optional<std::uint32_t> HostController::preferredDisplayID(std::int32_t pid) {
  return windowManager_->preferredDisplayID(pid > 0 ? std::optional(pid) : std::nullopt);
}

void HostController::observeFrontmost(std::int32_t pid) {
  injector_->withState([&](HostInputInjector::State& s) { s.observedFrontmostPID = pid; });
  if (pid > 0) windowManager_->withState([&](auto& s) { s.observedFrontmostPID = pid; });
}

void HostController::handleFrontmostApplicationChange(std::int32_t pid) {
  if (screenLocked()) return;
  observeFrontmost(pid);
  handleAppActivation(pid);
}

void HostController::handleAppActivation(std::int32_t pid) {
  if (!sessionActive()) return;
  if (const auto delay = focus_->programmaticSwitchDelay(0)) return scheduleDeferredReconcile(*delay);
  if (windowManager_->inSingleAppMode()) {
    if (pid != windowManager_->ownPid()) startLocalFollow(pid, std::nullopt);
    return;
  }
  followFrontmostDisplay(pid);
}

void HostController::followFrontmostDisplay(std::int32_t pid) {
  const double t = parts_.uptime();
  auto wanted = validPinnedDisplayID();
  if (!wanted) wanted = preferredDisplayID(pid);
  const std::uint32_t active = activeCapturedDisplayID_;
  if (active != 0 && wanted && *wanted != active) {
    enqueueCaptureTransition([this] { startFullDesktopStream(); });
    return;
  }
  // The same display: the change should show in a fresh frame soon.
  mediaQueue_.post([this, t] {
    expectedFreshFrameAfterUptime_ = t;
    mediaQueue_.postAfter(kFreshFrameCheckDelay, [this, t] { checkFreshFrame(t); });
  });
}

void HostController::checkFreshFrame(double after) {
  // A stream being started brings its own first frame; the lock screen and a window stream are not what changed.
  if (!sessionActive() || isSwitchingStream_ || screenLocked() || windowManager_->inSingleAppMode()) return;
  if (lastLiveFrameUptime_ >= after) {
    // A live frame since the change: a keyframe makes it whole at once, and one more once the change has drawn.
    encoder_.requestKeyframe();
    mediaQueue_.postAfter(kFreshKeyframeRepeat, [this, after] { repeatKeyframeIfFresh(after); });
    return;
  }
  // None: a still, which the watchdog spaces its own from.
  watchdog_->record().lastFallbackCaptureUptime = parts_.uptime();
  startFallbackCapture(true);
}

void HostController::repeatKeyframeIfFresh(double after) {
  if (!sessionActive() || isSwitchingStream_ || lastLiveFrameUptime_ < after) return;
  encoder_.requestKeyframe();
}

void HostController::handleActiveSpaceChange() {
  if (screenLocked() || !sessionActive()) return;
  if (const std::int32_t pid = parts_.workspace ? parts_.workspace->frontmostPid() : 0; pid > 0) observeFrontmost(pid);
  if (windowManager_->inSingleAppMode()) {
    // The injector does not pull the target application back for a while after a desktop switch.
    injector_->suppressFocusEnforcement();
    scheduleDeferredReconcile(focus_->programmaticSwitchDelay(kSpaceChangeDelay).value_or(kSpaceChangeDelay));
    return;
  }
  followFrontmostDisplay(windowManager_->withState([](auto& s) { return s.observedFrontmostPID; }));
}

void HostController::handleScreenParametersChange() {
  // The display stream is rebuilt for the new layout; a window stream stays.
  if (!sessionActive() || windowManager_->inSingleAppMode()) return;
  enqueueCaptureTransition([this] { startFullDesktopStream(); });
}

void HostController::scheduleDeferredReconcile(double delaySeconds) {
  // Only the newest one runs; it does nothing once the session ended.
  focus_->scheduleReconcile(delaySeconds, [this] { reconcileAppFocus(true); });
}

void HostController::reconcileAppFocus(bool allowReschedule) {
  if (!sessionActive() || screenLocked()) return;
  if (const auto delay = focus_->programmaticSwitchDelay(0)) {
    if (allowReschedule) scheduleDeferredReconcile(*delay);
    return;
  }
  const std::int32_t p = windowManager_->frontmostPid();
  if (p < 1) return;
  observeFrontmost(p);
  const auto target = windowManager_->withState([](auto& s) { return s.activeTarget; });
  if (!target) {
    auto wanted = validPinnedDisplayID();
    if (!wanted) wanted = preferredDisplayID(p);
    const std::uint32_t active = activeCapturedDisplayID_;
    if (active != 0 && wanted && *wanted != active) enqueueCaptureTransition([this] { startFullDesktopStream(); });
    return;
  }
  // The target never follows this process's own windows.
  if (p == windowManager_->ownPid()) return;
  // The privacy shield has no windows on this host: none are left out.
  const auto best = windowManager_->bestCandidateWindow(p, {});
  if (target->pid == p) {
    if (!best || best->windowID == target->windowID) return;
  } else if (!best && !allowReschedule) {
    return;
  }
  const std::uint32_t windowId = best ? best->windowID : 0;
  if (focus_->recentlyFailed(p, windowId)) return;
  startLocalFollow(p, best ? std::optional(best->windowID) : std::nullopt);
}

void HostController::startLocalFollow(std::int32_t pid, std::optional<std::uint32_t> windowID) {
  // Nor after a follow.
  injector_->suppressFocusEnforcement();
  std::optional<QString> caller;
  std::stop_token stop;
  {
    std::lock_guard lock(sessionLock_);
    if (!currentSessionId_) return;
    caller = gate_.boundCaller();
    // A newer follow replaces the one running.
    stop = focus_->beginFollow();
  }
  windowQueue_.post([this, pid, windowID, caller, stop] {
    auto& windows = *windowManager_;
    const auto target = windows.withState([](auto& s) { return s.activeTarget; });
    // The follow acts in single-app mode only.
    if (stop.stop_requested() || !sessionActive() || !target) return;
    auto id = windowID;
    if (target->pid == pid) {
      if (!id) {
        const auto best = windows.bestCandidateWindow(pid, {});
        if (!best) return;
        id = best->windowID;
      }
      if (*id == target->windowID) return;  // streamed already
    }
    host_tools::WindowManager::FocusRequest request;
    request.windowId = id;
    request.pid = pid;
    request.keepPortraitFit = true;
    request.followsFrontmostApp = true;
    std::tie(request.viewportWidthPt, request.viewportHeightPt) =
        windows.withState([](auto& s) { return std::pair{s.lastViewportWidthPt, s.lastViewportHeightPt}; });
    const auto focused = windows.focusWindow(request, stop);
    if (!focused) {
      if (!focused.error().cancelled) focus_->noteFailedFollow(pid, id.value_or(0));
      return;
    }
    if (stop.stop_requested() || !sessionActive()) return;
    focus_->clearFailedFollow();
    mediaQueue_.post([this] { watchdog_->record().missingTargetWindowTicks = 0; });
    enqueueCaptureTransition([this, window = focused->captureWindow, state = focused->state, caller] {
      if (window) {
        startSingleWindowStream(*window);
      } else {
        startCaptureForCurrentTarget();
      }
      // The caller hears of the new window once its stream runs.
      notifyCallerWindowState(state, caller);
    });
  });
}

}  // namespace zv::app::host
