#pragma once
// The screen lock for tests: a state the test sets, changes it reports when the test says so, and lock requests
// that take effect or not.
#include <atomic>
#include <mutex>

#include "app/platform/screen_lock/screen_lock.hpp"

namespace zv::app::platform {

class FakeScreenLock : public ScreenLock {
 public:
  bool isLocked() override { return locked_; }
  std::expected<void, std::string> lockAndConfirm(int timeoutMs) override;
  void setOnChange(std::function<void(bool)> fn) override;

  // Sets the state without a notice (as when the session's signal never came).
  void setLocked(bool locked) { locked_ = locked; }
  // Sets the state and runs the change handler on the calling thread.
  void change(bool locked);
  // Whether a lock request locks the session.
  void setLockTakesEffect(bool effect) { lockTakesEffect_ = effect; }
  int lockRequests() const { return lockRequests_; }

 private:
  std::atomic<bool> locked_{false};
  std::atomic<bool> lockTakesEffect_{true};
  std::atomic<int> lockRequests_{0};
  std::mutex mutex_;
  std::function<void(bool)> onChange_;
};

}  // namespace zv::app::platform
