#include "tools/devserver/server/throttle.hpp"

namespace zv::devserver {

std::optional<std::int64_t> Throttle::retry_after(std::string_view key, std::int64_t now) const {
  const auto it = entries_.find(std::string(key));
  if (it == entries_.end()) {
    if (entries_.size() < limits_.max_keys) return std::nullopt;
    return limits_.lock_secs;
  }
  if (it->second.locked_until <= now) return std::nullopt;
  return it->second.locked_until - now;
}

void Throttle::record(std::string_view key, std::int64_t now) {
  auto it = entries_.find(std::string(key));
  if (it == entries_.end()) {
    if (entries_.size() >= limits_.max_keys) return;
    it = entries_.emplace(std::string(key), Entry{0, now, 0}).first;
  }
  Entry& e = it->second;
  if (now - e.window_start >= limits_.window_secs) e = Entry{0, now, e.locked_until};
  if (++e.events >= limits_.max_events) {
    e.locked_until = now + limits_.lock_secs;
    e.events = 0;
    e.window_start = now;
  }
}

void Throttle::clear(std::string_view key) { entries_.erase(std::string(key)); }

void Throttle::sweep(std::int64_t now) {
  std::erase_if(entries_, [&](const auto& kv) {
    return kv.second.locked_until <= now && now - kv.second.window_start >= limits_.window_secs;
  });
}

}  // namespace zv::devserver
