#include "core/rpc/e2ee/answered_requests.hpp"

#include <algorithm>

#include "core/rpc/p2p_rpc/rpc_frame.hpp"

namespace zv::e2ee {

void AnsweredRequests::remember(const Uuid& peer, std::string_view request_id, const E2eeRpcInnerReply& reply,
                                runtime::Clock::TimePoint now) {
  if (!p2p_rpc::is_acceptable_request_id(request_id)) return;
  Entry entry{std::string(request_id), reply, now};
  if (entry.reply.p.size() > kMaxKeptPayload) entry.reply = {false, std::string(kNotRepeatedPayload)};
  std::lock_guard lock(mutex_);
  auto& [entries, bytes] = by_peer_[peer];
  std::erase_if(entries, [&](const Entry& e) {
    const bool gone = e.request_id == request_id || now - e.at >= kKeepFor;
    if (gone) bytes -= e.bytes();
    return gone;
  });
  bytes += entry.bytes();
  entries.push_back(std::move(entry));
  while (entries.size() > kMaxPerPeer || bytes > kMaxBytesPerPeer) {
    bytes -= entries.front().bytes();
    entries.pop_front();
  }
}

std::optional<E2eeRpcInnerReply> AnsweredRequests::find(const Uuid& peer, std::string_view request_id,
                                                        runtime::Clock::TimePoint now) {
  std::lock_guard lock(mutex_);
  auto it = by_peer_.find(peer);
  if (it == by_peer_.end()) return std::nullopt;
  auto& [entries, bytes] = it->second;
  while (!entries.empty() && now - entries.front().at >= kKeepFor) {
    bytes -= entries.front().bytes();
    entries.pop_front();
  }
  auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.request_id == request_id; });
  if (found == entries.end()) return std::nullopt;
  return found->reply;
}

}  // namespace zv::e2ee
