#include "core/ice/agent/agent_internal.hpp"

#include <spdlog/spdlog.h>

#include "core/ice/agent/agent_transport.hpp"
#include "core/turn/datagram_conn.hpp"

namespace zv::ice {

boost::asio::awaitable<void> AgentInternal::handle_inbound_datagram(CandidatePtr local,
                                                                    std::span<const std::uint8_t> bytes,
                                                                    SocketAddress source, SocketAddress local_addr) {
  if (stun::is_message(bytes)) {
    auto message = stun::Message::decode(bytes);
    if (!message) {
      spdlog::warn("[{}]: Failed to handle decode ICE from {} to {}: {}", name(), turn::addr_text(source),
                   turn::addr_text(local_addr), message.error().text());
      co_return;
    }
    co_await handle_inbound(*message, std::move(local), source);
    co_return;
  }
  auto remote = find_remote_candidate(local->network_type(), source);
  if (!remote) {
    spdlog::warn("[{}]: Discarded message, not a valid remote candidate", name());
    co_return;
  }
  remote->seen(false);
  note_received(*remote);
  if (auto written = agent_conn_->buffer().write(bytes); !written) {
    spdlog::warn("[{}]: failed to write packet: {}", name(), written.error().text);
  }
}

boost::asio::awaitable<void> AgentInternal::handle_inbound(const stun::Message& message, CandidatePtr local,
                                                           SocketAddress source) {
  spdlog::trace("[{}]: unhandled STUN from {} to {} class({}) method({})", name(), turn::addr_text(source),
                local->text(), stun::class_text(message.type().cls), stun::method_text(message.type().method));
  co_return;
}

}  // namespace zv::ice
