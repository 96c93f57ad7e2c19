#pragma once
// Slows password guessing: after kMaxFailures failed logins for one address within kWindowSecs, further
// attempts for it are refused for kLockSecs. Times are Unix seconds from the caller, so tests drive it
// with a manual clock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zv::devserver {

class LoginThrottle {
 public:
  static constexpr int kMaxFailures = 5;
  static constexpr std::int64_t kWindowSecs = 600;
  static constexpr std::int64_t kLockSecs = 60;

  // Seconds to wait before `key` may try again; none when an attempt is allowed now.
  std::optional<std::int64_t> retry_after(std::string_view key, std::int64_t now) const;
  void record_failure(std::string_view key, std::int64_t now);
  void record_success(std::string_view key);

 private:
  struct Entry {
    int failures = 0;
    std::int64_t window_start = 0;
    std::int64_t locked_until = 0;
  };
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace zv::devserver
