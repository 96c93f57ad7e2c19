#include "tools/devserver/server/login_throttle.hpp"

namespace zv::devserver {

std::optional<std::int64_t> LoginThrottle::retry_after(std::string_view key, std::int64_t now) const {
  const auto it = entries_.find(std::string(key));
  if (it == entries_.end() || it->second.locked_until <= now) return std::nullopt;
  return it->second.locked_until - now;
}

void LoginThrottle::record_failure(std::string_view key, std::int64_t now) {
  Entry& e = entries_[std::string(key)];
  if (now - e.window_start >= kWindowSecs) e = Entry{0, now, 0};
  if (++e.failures >= kMaxFailures) {
    e.locked_until = now + kLockSecs;
    e.failures = 0;
    e.window_start = now;
  }
}

void LoginThrottle::record_success(std::string_view key) { entries_.erase(std::string(key)); }

}  // namespace zv::devserver
