#include "app/host/host_screen_lock.hpp"

#include <QtGlobal>

#include <boost/json/object.hpp>

#include "app/peer_rpc/method_table.hpp"

namespace zv::app::host {
namespace {
constexpr int kLockConfirmMs = 1000;
}  // namespace

HostScreenLock::HostScreenLock(std::shared_ptr<platform::ScreenLock> lock, std::function<double()> uptime)
    : lock_(std::move(lock)), uptime_(std::move(uptime)) {}

bool HostScreenLock::isLocked() const { return lock_ && lock_->isLocked(); }

bool HostScreenLock::isLockedNow() {
  const bool desktop = isLocked();
  const double now = uptime_();
  std::lock_guard lock(mutex_);
  if (!lastNotice_) return desktop;
  if (lastNotice_->locked == desktop || now - lastNotice_->uptime >= kLockNoticeWins) {
    lastNotice_.reset();
    return desktop;
  }
  return lastNotice_->locked;
}

void HostScreenLock::noteLockNotice(bool locked, double uptime) {
  std::lock_guard lock(mutex_);
  lastNotice_ = LockNotice{locked, uptime};
}

void HostScreenLock::forgetLockNotice() {
  std::lock_guard lock(mutex_);
  lastNotice_.reset();
}

bool HostScreenLock::lockNow() {
  if (!lock_) {
    qWarning("[ZVRemote MacHost] Screen lock requested, but this session has no screen lock service");
    return false;
  }
  auto locked = lock_->lockAndConfirm(kLockConfirmMs);
  if (!locked) {
    qWarning("[ZVRemote MacHost] Screen lock requested, but the screen did not lock: %s", locked.error().c_str());
    return false;
  }
  return true;
}

QCoro::Task<host_tools::HostToolReply> HostScreenLock::handle(host_tools::HostToolRequest request) {
  if (!peer_rpc::methods::screenLockState.is(request.method)) co_return host_tools::unknownMethodReply(request.method);
  co_return host_tools::jsonReply(boost::json::object{{"locked", isLockedNow()}});
}

}  // namespace zv::app::host
