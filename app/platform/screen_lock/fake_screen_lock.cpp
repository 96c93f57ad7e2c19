#include "app/platform/screen_lock/fake_screen_lock.hpp"

namespace zv::app::platform {

std::expected<void, std::string> FakeScreenLock::lockAndConfirm(int timeoutMs) {
  ++lockRequests_;
  if (!lockTakesEffect_) {
    return std::unexpected("the session was not locked within " + std::to_string(timeoutMs) + " ms");
  }
  locked_ = true;
  return {};
}

void FakeScreenLock::setOnChange(std::function<void(bool)> fn) {
  std::lock_guard lock(mutex_);
  onChange_ = std::move(fn);
}

void FakeScreenLock::change(bool locked) {
  locked_ = locked;
  std::function<void(bool)> fn;
  {
    std::lock_guard lock(mutex_);
    fn = onChange_;
  }
  if (fn) fn(locked);
}

}  // namespace zv::app::platform
