#pragma once
// The requests each peer has running here, so that a request id that arrives again while the first is still
// running does not run twice, and its reply goes back on the channel of the latest arrival. Kept per peer, so
// that one peer's ids never touch another's; oldest first, at most kMaxPerPeer for each peer and for kKeepFor
// at most. An id longer than p2p_rpc::kMaxRequestIdBytes is never kept, so a peer's share stays under
// kMaxPerPeer times that many bytes. Thread-safe.
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/clock.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::e2ee {

class RunningRequests {
 public:
  // A peer's calls in flight at once: far more than an application runs, few enough to keep.
  static constexpr std::size_t kMaxPerPeer = 128;
  static constexpr std::chrono::minutes kKeepFor{10};

  // Files `request_id` of `peer` as running; its reply goes on `channel` (the end-to-end channel's kx_id, nil
  // on a data channel). False when it was running already: its reply goes on `channel` from now on.
  bool start(const Uuid& peer, std::string_view request_id, const Uuid& channel, runtime::Clock::TimePoint now);
  // Ends a running request and gives the channel for its reply; none when it was not running.
  std::optional<Uuid> finish(const Uuid& peer, std::string_view request_id, runtime::Clock::TimePoint now);

 private:
  struct Entry {
    std::string request_id;
    Uuid channel;
    runtime::Clock::TimePoint since;
  };

  std::mutex mutex_;
  std::map<Uuid, std::deque<Entry>> by_peer_;  // oldest first
};

}  // namespace zv::e2ee
