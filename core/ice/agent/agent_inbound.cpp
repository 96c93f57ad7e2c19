#include "core/ice/agent/agent_internal.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "core/ice/agent/agent_transport.hpp"
#include "core/ice/util/inbound_checks.hpp"
#include "core/net/datagram_conn.hpp"
#include "core/runtime/trace.hpp"

namespace zv::ice {

namespace trace = runtime::trace;

boost::asio::awaitable<void> AgentInternal::handle_inbound_datagram(CandidatePtr local,
                                                                    std::span<const std::uint8_t> bytes,
                                                                    SocketAddress source, SocketAddress local_addr) {
  if (stun::is_message(bytes)) {
    auto message = stun::Message::decode(bytes);
    if (!message) {
      const std::string from = net::addr_text(source);
      inbound_warnings_.warn(kAgentModule,
                             fmt::format("[{}]: Failed to handle decode ICE from {} to {}: {}", name(), from,
                                         net::addr_text(local_addr), message.error().text()),
                             from);
      co_return;
    }
    co_await handle_inbound(*message, std::move(local), source);
    co_return;
  }
  auto remote = find_remote_candidate(local->network_type(), source);
  if (!remote) {
    inbound_warnings_.warn(kAgentModule, fmt::format("[{}]: Discarded message, not a valid remote candidate", name()),
                           net::addr_text(source));
    co_return;
  }
  remote->seen(false);
  note_received(*remote);
  PacketBuffer& buffer = agent_conn_->buffer();
  auto written = buffer.write(bytes);
  if (!written && written.error().text == "buffer: full") {
    // Back-pressure: the socket waits while the reader catches up, and the kernel queues in the meantime.
    using namespace boost::asio::experimental::awaitable_operators;
    co_await (buffer.wait_for_room(bytes.size()) || clock_->sleep_for(kFullBufferWait));
    written = buffer.write(bytes);
  }
  if (!written && written.error().text == "buffer: full") {
    std::lock_guard lock(mutex_);
    count_drop_locked(&DroppedCounts::inbound_datagrams, "inbound datagram", kAgentConnBufferLimit);
  } else if (!written && written.error().text != "buffer: closed") {
    trace::warn(kAgentModule, fmt::format("[{}]: failed to write packet: {}", name(), written.error().text));
  }
}

boost::asio::awaitable<void> AgentInternal::handle_inbound(const stun::Message& message, CandidatePtr local,
                                                           SocketAddress source) {
  const auto type = message.type();
  if (type.method != stun::Method::Binding ||
      !(type.cls == stun::MessageClass::Request || type.cls == stun::MessageClass::Indication ||
        type.cls == stun::MessageClass::SuccessResponse)) {
    trace::emit(trace::Level::trace, kAgentModule,
                fmt::format("[{}]: unhandled STUN from {} to {} class({}) method({})", name(), net::addr_text(source),
                            local->text(), stun::class_text(type.cls), stun::method_text(type.method)));
    co_return;
  }
  if (is_controlling()) {
    if (has_controlling(message)) {
      trace::debug(kAgentModule, fmt::format("[{}]: inbound isControlling && a.isControlling == true", name()));
      co_return;
    }
    if (UseCandidateAttr::is_set(message)) {
      trace::debug(kAgentModule, fmt::format("[{}]: useCandidate && a.isControlling == true", name()));
      co_return;
    }
  } else if (has_controlled(message)) {
    trace::debug(kAgentModule, fmt::format("[{}]: inbound isControlled && a.isControlling == false", name()));
    co_return;
  }

  CandidatePtr remote = find_remote_candidate(local->network_type(), source);
  if (type.cls == stun::MessageClass::SuccessResponse) {
    const Credentials creds = credentials();
    const std::span<const std::uint8_t> key(reinterpret_cast<const std::uint8_t*>(creds.remote_pwd.data()),
                                            creds.remote_pwd.size());
    if (auto ok = util::assert_inbound_message_integrity(message, key); !ok) {
      warn_discarded(source, ok.error());
      co_return;
    }
    if (!remote) {
      const std::string from = net::addr_text(source);
      inbound_warnings_.warn(kAgentModule,
                             fmt::format("[{}]: discard success message from ({}), no such remote", name(), from), from);
      co_return;
    }
    co_await handle_success_response(message, local, remote, source);
  } else if (type.cls == stun::MessageClass::Request) {
    const Credentials creds = credentials();
    const std::span<const std::uint8_t> key(reinterpret_cast<const std::uint8_t*>(creds.local_pwd.data()),
                                            creds.local_pwd.size());
    auto ok = util::assert_inbound_username(message, creds.local_ufrag + ":" + creds.remote_ufrag);
    if (ok) ok = util::assert_inbound_message_integrity(message, key);
    if (!ok) {
      warn_discarded(source, ok.error());
      co_return;
    }
    // A captured request sent again from elsewhere must not teach a candidate nor draw answers to that address.
    if (is_replayed_request(message.transaction_id(), source)) co_return;
    if (!remote) {
      remote = learn_peer_reflexive(local, source);
      if (!remote) co_return;
    }
    trace::emit(
        trace::Level::trace, kAgentModule,
        fmt::format("[{}]: inbound STUN (Request) from {} to {}", name(), net::addr_text(source), local->text()));
    co_await handle_binding_request(message, local, remote);
  }
  if (remote) {
    remote->seen(false);
    note_received(*remote);
  }
}

void AgentInternal::warn_discarded(const SocketAddress& source, const Error& why) {
  const std::string from = net::addr_text(source);
  inbound_warnings_.warn(kAgentModule, fmt::format("[{}]: discard message from ({}), {}", name(), from, why.text()),
                         from);
}

CandidatePtr AgentInternal::learn_peer_reflexive(const CandidatePtr& local, const SocketAddress& source) {
  CandidatePeerReflexiveConfig config;
  config.base.network_name = source.ip.is_v4() ? "udp4" : "udp6";
  config.base.address = source.ip.to_string();
  config.base.port = source.port;
  config.base.component = local->component();
  auto candidate = std::move(config).new_candidate_peer_reflexive();
  if (!candidate) {
    trace::error(kAgentModule, fmt::format("[{}]: Failed to create new remote prflx candidate ({})", name(),
                                           candidate.error().text()));
    return nullptr;
  }
  trace::debug(kAgentModule,
               fmt::format("[{}]: adding a new peer-reflexive candidate: {} ", name(), net::addr_text(source)));
  add_remote_candidate(*candidate);
  // A request racing this one from the same address may have been admitted first: use the admitted one. None
  // was when the table is full, and the request goes unanswered.
  return find_remote_candidate(local->network_type(), source);
}

bool AgentInternal::is_replayed_request(const stun::TransactionId& id, const SocketAddress& source) {
  const auto now = clock_->monotonic();
  std::lock_guard lock(mutex_);
  while (!seen_requests_.empty() && now - seen_requests_.front().at >= kRememberRequestsFor) {
    seen_requests_.pop_front();
  }
  const auto seen = std::ranges::find(seen_requests_, id, &SeenRequest::id);
  if (seen != seen_requests_.end()) {
    if (seen->source == source) return false;  // a retransmission: answered again
    count_drop_locked(&DroppedCounts::replayed_requests, "replayed request", kMaxRememberedRequests);
    return true;
  }
  seen_requests_.push_back({id, source, now});
  if (seen_requests_.size() > kMaxRememberedRequests) seen_requests_.pop_front();
  return false;
}

}  // namespace zv::ice
