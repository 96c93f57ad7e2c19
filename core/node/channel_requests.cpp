#include "core/node/channel_requests.hpp"

namespace zv::node {

ChannelRequests::Arrival ChannelRequests::arrive(const Uuid& peer, std::string_view request_id,
                                                 runtime::Clock::TimePoint now) {
  if (auto reply = answered_.find(peer, request_id, now)) return {Seen::Answered, std::move(reply)};
  // A data channel has no channel of its own to name: its replies go back on it.
  if (!running_.start(peer, request_id, Uuid{}, now)) return {Seen::Running, std::nullopt};
  return {Seen::First, std::nullopt};
}

void ChannelRequests::answer(const Uuid& peer, std::string_view request_id, const e2ee::E2eeRpcInnerReply& reply,
                             runtime::Clock::TimePoint now) {
  if (running_.finish(peer, request_id, now)) answered_.remember(peer, request_id, reply, now);
}

}  // namespace zv::node
