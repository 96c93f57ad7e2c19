#pragma once
// The screen lock as the host session sees it, with the state it owns: the desktop's lock, overridden for a short
// while by a lock notice that disagrees with it (the desktop's own flag catches up a moment later); locking the
// screen and seeing it locked; and the answer to a peer's "screen.lock_state" query.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/host_tools/host_tool_handler.hpp"
#include "app/platform/screen_lock/screen_lock.hpp"

namespace zv::app::host {

class HostScreenLock : public host_tools::HostToolHandler {
 public:
  // lock: none counts as an unlocked screen that cannot be locked. uptime: seconds of the monotonic clock.
  HostScreenLock(std::shared_ptr<platform::ScreenLock> lock, std::function<double()> uptime);

  // The desktop's own state (any thread).
  bool isLocked() const;
  // The session's view: the desktop's, or a recent lock notice that disagrees with it (any thread).
  bool isLockedNow();
  void noteLockNotice(bool locked, double uptime);
  void forgetLockNotice();
  // Locks the screen and waits up to about a second to see it locked; false (and logged) when it did not lock.
  bool lockNow();

  // {"locked":...} with the session's view.
  QCoro::Task<host_tools::HostToolReply> handle(host_tools::HostToolRequest request) override;

  static constexpr double kLockNoticeWins = 0.55;

 private:
  struct LockNotice {
    bool locked;
    double uptime;
  };
  std::shared_ptr<platform::ScreenLock> lock_;
  std::function<double()> uptime_;
  std::mutex mutex_;
  std::optional<LockNotice> lastNotice_;
};

}  // namespace zv::app::host
