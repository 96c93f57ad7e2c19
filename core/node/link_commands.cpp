// The node's signaling commands: a link over the application's socket, the connection the core keeps by itself,
// and what either carries.
#include <memory>
#include <string>
#include <utility>

#include "core/node/node.hpp"
#include "core/node/owned_signaling.hpp"
#include "core/node/signaling_link.hpp"
#include "core/runtime/text.hpp"

namespace zv::node {

namespace c2s = messages::client_to_server;

void ZVNode::external_ws_connected(PresenceSpec spec) {
  NodeState& s = *state_;
  std::lock_guard change(s.link_change);
  stop_link_locked();
  if (s.tunnels) s.tunnels->set_local_device_id(spec.device_id);
  s.presence.set(spec);

  c2s::RegisterPresence hello = presence_registration(s, spec);

  // The registration is queued before the link is published, so it is always the link's first message.
  auto [link_tx, link_rx] = runtime::unbounded_channel<OutboundMessage>();
  link_tx.send(OutboundMessage{std::move(hello), std::nullopt});
  const std::uint64_t link_id = s.next_link_id.fetch_add(1);
  auto last_inbound = std::make_shared<std::atomic<std::int64_t>>(monotonic_millis(*s.clock));
  auto gate = std::make_shared<LinkGate>();
  auto writer = s.spawn(run_heartbeat(std::move(link_rx), s.events, last_inbound, s.outbox, link_id, s.clock, gate),
                        "signaling_writer");
  s.outbox->publish(link_id, std::move(link_tx));

  auto [frames_tx, frames_rx] = runtime::unbounded_channel<std::string>();
  auto reader = s.spawn(run_server_message_loop(std::move(frames_rx), last_inbound, state_), "signaling_reader");
  s.inbound.store({std::move(frames_tx), std::move(writer), std::move(reader), std::move(gate)});
}

void ZVNode::external_ws_on_message(std::string frame) { state_->inbound.push(std::move(frame)); }

void ZVNode::external_ws_disconnected(std::string_view reason) {
  {
    std::lock_guard change(state_->link_change);
    state_->inbound.stop();
    state_->outbox->clear();
  }
  state_->events->on_signaling_state(false, reason);
}

void ZVNode::ping_signaling() { state_->outbox->send(c2s::Ping{state_->clock->wall_millis()}); }

void ZVNode::stop_signaling_link() {
  std::lock_guard change(state_->link_change);
  stop_link_locked();
}

void ZVNode::stop_link_locked() {
  if (auto stop = state_->core_link_stop.take()) stop->close();
  state_->inbound.stop();
  state_->outbox->clear();
}

bool ZVNode::connect_signaling(std::string_view server, std::string_view token, PresenceSpec spec) {
  NodeState& s = *state_;
  std::lock_guard change(s.link_change);
  stop_link_locked();
  if (s.tunnels) s.tunnels->set_local_device_id(spec.device_id);
  s.presence.set(spec);

  OwnedConnection connection{signaling_url(server), std::string(text::trim(token)), std::move(spec),
                             s.core_link_generation.fetch_add(1) + 1};
  const runtime::CloseToken stop;
  s.core_link_stop.set(stop);
  s.spawn(run_signaling_reconnect_loop(std::move(connection), stop, state_), "signaling_reconnect_loop");
  return true;
}

}  // namespace zv::node
