#pragma once
// The login session's screen lock: whether it is locked, word when that changes, and locking it.
#include <expected>
#include <functional>
#include <string>

namespace zv::app::platform {

class ScreenLock {
 public:
  virtual ~ScreenLock() = default;
  // Whether the session is locked, as it last said; false when nothing has said (any thread, at once: never
  // waits for the session).
  virtual bool isLocked() = 0;
  // Asks the session to lock at once and waits up to timeoutMs for it to be locked (any thread but the main
  // thread). An error says that no service took the request or that the lock was not seen in time.
  virtual std::expected<void, std::string> lockAndConfirm(int timeoutMs) = 0;
  // fn runs on the main thread with the new state whenever the session reports a change.
  virtual void setOnChange(std::function<void(bool locked)> fn) = 0;
};

}  // namespace zv::app::platform
