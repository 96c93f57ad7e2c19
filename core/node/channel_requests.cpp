#include "core/node/channel_requests.hpp"

#include <algorithm>

namespace zv::node {

using e2ee::AnsweredRequests;

ChannelRequests::Arrival ChannelRequests::arrive(const Uuid& peer, std::string_view request_id,
                                                 runtime::Clock::TimePoint now) {
  if (auto reply = answered_.find(peer, request_id, now)) return {Seen::Answered, std::move(reply)};
  std::lock_guard lock(mutex_);
  auto& running = running_[peer];
  while (!running.empty() && now - running.front().since >= AnsweredRequests::kKeepFor) running.pop_front();
  const bool known = std::any_of(running.begin(), running.end(),
                                 [&](const Running& r) { return r.request_id == request_id; });
  if (known) return {Seen::Running, std::nullopt};
  running.push_back({std::string(request_id), now});
  // A peer that never gets answers cannot grow the list without bound; its oldest requests are forgotten.
  while (running.size() > AnsweredRequests::kMaxPerPeer) running.pop_front();
  return {Seen::First, std::nullopt};
}

void ChannelRequests::answer(const Uuid& peer, std::string_view request_id, const e2ee::E2eeRpcInnerReply& reply,
                             runtime::Clock::TimePoint now) {
  if (take_running(peer, request_id, now)) answered_.remember(peer, request_id, reply, now);
}

bool ChannelRequests::take_running(const Uuid& peer, std::string_view request_id, runtime::Clock::TimePoint now) {
  std::lock_guard lock(mutex_);
  auto it = running_.find(peer);
  if (it == running_.end()) return false;
  auto& running = it->second;
  const auto found = std::find_if(running.begin(), running.end(),
                                  [&](const Running& r) { return r.request_id == request_id; });
  const bool was_running = found != running.end() && now - found->since < AnsweredRequests::kKeepFor;
  if (found != running.end()) running.erase(found);
  if (running.empty()) running_.erase(it);
  return was_running;
}

}  // namespace zv::node
