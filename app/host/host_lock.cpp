// The screen lock during a session: the lock state (the session's, briefly overridden by a lock notice that the
// session's own flag has not caught up with), the reaction to a change, the notice to the peer, and locking.
#include <QMetaObject>

#include "app/host/host_controller.hpp"

namespace zv::app::host {
namespace {

constexpr double kLockNoticeWins = 0.55;
constexpr std::chrono::milliseconds kRecheckAfterLockChange[] = {std::chrono::milliseconds(120),
                                                                 std::chrono::milliseconds(750)};
constexpr int kLockConfirmMs = 1000;

}  // namespace

bool HostController::screenLocked() const { return parts_.screenLock && parts_.screenLock->isLocked(); }

bool HostController::isScreenLockedNow() {
  const bool session = screenLocked();
  const double now = parts_.uptime();
  std::lock_guard lock(sessionLock_);
  if (!lastDistributedLockEvent_) return session;
  if (lastDistributedLockEvent_->locked == session || now - lastDistributedLockEvent_->uptime >= kLockNoticeWins) {
    lastDistributedLockEvent_.reset();
    return session;
  }
  return lastDistributedLockEvent_->locked;
}

void HostController::handleScreenLockChange(bool locked, bool fromLockNotice) {
  // Windows never move on a locked screen: a lock ends single-app mode and stops putting windows back, an unlock
  // puts them back (on the session's notices also without a session).
  if (fromLockNotice || sessionActive()) {
    if (locked) {
      cancelPendingWindowRestore();
      windowManager_->leaveSingleAppMode(true);
    } else {
      schedulePendingWindowRestore(false);
    }
  }
  if (!sessionActive()) return;
  const double now = parts_.uptime();
  injector_->withState([&](HostInputInjector::State& s) {
    s.lastUserActivityUptime = now;
    if (locked) {
      // Pointer input maps to the whole display again.
      s.customTargetBounds.reset();
      s.targetOwnerPID.reset();
    }
  });
  if (fromLockNotice) {
    std::lock_guard lock(sessionLock_);
    lastDistributedLockEvent_ = LockNotice{locked, now};
  }
  mediaQueue_.post([this, locked, now] {
    wasScreenLocked_ = locked;
    if (!locked) lastUnlockUptime_ = now;
    publishStreamStatus(locked);
  });
  if (locked && core_) core_->notifyHostCursorLock(false);
  reportScreenLockToCaller(locked);
  // The stream is chosen again shortly after the change and once more a little later.
  for (const auto delay : kRecheckAfterLockChange) {
    mediaQueue_.postAfter(delay, [this] {
      if (sessionActive()) enqueueCaptureTransition([this] { startCaptureForCurrentTarget(); });
    });
  }
}

void HostController::reportScreenLockToCaller(bool locked) {
  const std::optional<QString> caller = gate_.boundCaller();
  if (!caller || caller->isEmpty() || !core_) return;
  QMetaObject::invokeMethod(
      observerContext_.get(), [this, id = *caller, locked] { core_->pushScreenLockStateToCaller(id, locked); },
      Qt::QueuedConnection);
}

bool HostController::lockScreenNow() {
  if (!parts_.screenLock) {
    qWarning("[ZVRemote MacHost] Screen lock requested, but this session has no screen lock service");
    return false;
  }
  auto locked = parts_.screenLock->lockAndConfirm(kLockConfirmMs);
  if (!locked) {
    qWarning("[ZVRemote MacHost] Screen lock requested, but the screen did not lock: %s", locked.error().c_str());
    return false;
  }
  return true;
}

}  // namespace zv::app::host
