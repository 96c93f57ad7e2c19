#include "core/rpc/e2ee/running_requests.hpp"

#include <algorithm>

#include "core/rpc/p2p_rpc/rpc_frame.hpp"

namespace zv::e2ee {

bool RunningRequests::start(const Uuid& peer, std::string_view request_id, const Uuid& channel,
                            runtime::Clock::TimePoint now) {
  if (!p2p_rpc::is_acceptable_request_id(request_id)) return true;
  std::lock_guard lock(mutex_);
  auto& entries = by_peer_[peer];
  while (!entries.empty() && now - entries.front().since >= kKeepFor) entries.pop_front();
  auto found = std::ranges::find(entries, request_id, &Entry::request_id);
  if (found != entries.end()) {
    found->channel = channel;
    return false;
  }
  entries.push_back({std::string(request_id), channel, now});
  // A peer that never gets answers cannot grow the list: its oldest requests are forgotten.
  while (entries.size() > kMaxPerPeer) entries.pop_front();
  return true;
}

std::optional<Uuid> RunningRequests::finish(const Uuid& peer, std::string_view request_id,
                                            runtime::Clock::TimePoint now) {
  std::lock_guard lock(mutex_);
  auto it = by_peer_.find(peer);
  if (it == by_peer_.end()) return std::nullopt;
  auto& entries = it->second;
  std::optional<Uuid> channel;
  if (auto found = std::ranges::find(entries, request_id, &Entry::request_id); found != entries.end()) {
    if (now - found->since < kKeepFor) channel = found->channel;
    entries.erase(found);
  }
  if (entries.empty()) by_peer_.erase(it);
  return channel;
}

}  // namespace zv::e2ee
