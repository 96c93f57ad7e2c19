#pragma once
// Counts events per key (failed logins, wrong codes, sign-in attempts): once a key has had `max_events`
// within `window_secs`, it waits `lock_secs` before the next one. Times are Unix seconds from the caller,
// so tests drive it with a manual clock. The table holds at most `max_keys` keys; while it is full, keys it
// does not know yet are refused, so that strangers cannot make it grow without end.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zv::devserver {

class Throttle {
 public:
  struct Limits {
    int max_events = 5;
    std::int64_t window_secs = 600;
    std::int64_t lock_secs = 60;
    std::size_t max_keys = 100'000;
  };

  explicit Throttle(Limits limits) : limits_(limits) {}

  // Seconds to wait before `key` may act again; none when it may act now.
  std::optional<std::int64_t> retry_after(std::string_view key, std::int64_t now) const;
  // Counts one event of `key`.
  void record(std::string_view key, std::int64_t now);
  void clear(std::string_view key);
  // Forgets the keys whose window and lock are over.
  void sweep(std::int64_t now);

  const Limits& limits() const { return limits_; }

 private:
  struct Entry {
    int events = 0;
    std::int64_t window_start = 0;
    std::int64_t locked_until = 0;
  };
  Limits limits_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace zv::devserver
