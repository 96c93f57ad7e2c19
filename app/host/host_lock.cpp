// The session's reaction to a change of the screen lock and the notice to the peer; the lock state itself and
// locking are the HostScreenLock's (host_screen_lock.*).
#include <QMetaObject>

#include "app/host/host_controller.hpp"

namespace zv::app::host {
namespace {

constexpr std::chrono::milliseconds kRecheckAfterLockChange[] = {std::chrono::milliseconds(120),
                                                                 std::chrono::milliseconds(750)};

}  // namespace

bool HostController::screenLocked() const { return screenLock_->isLocked(); }

bool HostController::isScreenLockedNow() { return screenLock_->isLockedNow(); }

bool HostController::lockScreenNow() { return screenLock_->lockNow(); }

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
  injector_->declareUserActivity(true);
  if (locked) {
    // Pointer input maps to the whole display again.
    injector_->withState([](HostInputInjector::State& s) {
      s.customTargetBounds.reset();
      s.targetOwnerPID.reset();
    });
  }
  if (fromLockNotice) screenLock_->noteLockNotice(locked, now);
  mediaQueue_.post([this, locked, now] {
    auto& record = watchdog_->record();
    record.wasScreenLocked = locked;
    if (!locked) record.lastUnlockUptime = now;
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

}  // namespace zv::app::host
