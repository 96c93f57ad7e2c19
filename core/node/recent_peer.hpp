#pragma once
// The last peer of one role (the caller on the host, the host on the client) and when it was seen, to recognise
// a quick reconnect to the same device.
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

#include "core/runtime/clock.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::node {

// A peer seen again within this time is reconnecting.
inline constexpr auto kFastReconnectWindow = std::chrono::seconds(25);

class RecentPeer {
 public:
  using TimePoint = runtime::Clock::TimePoint;

  // Remembers peer at now. True when the memory it replaces named the same peer less than 25 s before.
  bool note(const Uuid& peer, TimePoint now) {
    std::lock_guard lock(mutex_);
    const bool recent = last_ && last_->first == peer && now - last_->second < kFastReconnectWindow;
    last_ = std::pair(peer, now);
    return recent;
  }

  std::optional<std::pair<Uuid, TimePoint>> last() const {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::pair<Uuid, TimePoint>> last_;
};

}  // namespace zv::node
