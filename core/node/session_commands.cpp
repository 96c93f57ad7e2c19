// The session commands of the node: dial, hang-ups, the remote-control switch, the client's liveness and
// background state, and the host's events and media.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "core/node/node.hpp"
#include "core/node/session_lifecycle.hpp"
#include "core/runtime/text.hpp"

namespace zv::node {
namespace {

namespace c2s = messages::client_to_server;

constexpr const char* kNoSignaling = "信令尚未连接";
constexpr const char* kSignalingClosed = "信令连接已关闭";
constexpr const char* kDefaultReconnectReason = "network_switch_reconnect";
constexpr const char* kDefaultStopReason = "manual_stop";

// Applies the background changes of one session in the order they were made.
boost::asio::awaitable<void> drain_background_changes(std::shared_ptr<NodeState> node,
                                                      std::shared_ptr<ClientPeerSession> session) {
  for (;;) {
    const std::optional<bool> change = session->background_changes.next();
    if (!change) co_return;
    const bool backgrounded = *change;
    const bool was_backgrounded = session->backgrounded->exchange(backgrounded);
    if (!backgrounded) {
      session->foreground_since_ms->store(static_cast<std::uint64_t>(node->clock->wall_millis()));
    }
    // Packets are named, not temporaries inside the co_await: g++ 12 destroys such temporaries twice.
    messages::ReliableInputPacket flag{messages::ReliableInputPacket::Backgrounded{backgrounded}};
    co_await session->send_ctrl(std::move(flag));
    if (!backgrounded && was_backgrounded) {
      messages::ReliableInputPacket keyframe{messages::ReliableInputPacket::RequestKeyframe{}};
      co_await session->send_ctrl(std::move(keyframe));
      messages::FastInputPacket ping{
          messages::FastInputPacket::Ping{static_cast<std::uint64_t>(node->clock->wall_micros())}};
      co_await session->send_fast(std::move(ping));
    }
  }
}

// A hang-up of the session of one role: the server is told, then pinged so that it notices at once; the session
// closes in a task; nothing is reported.
template <class S>
void hang_up(const std::shared_ptr<NodeState>& node, const char* reason) {
  auto session = slot_of<S>(*node).take();
  if (!session) return;
  node->send_queue.send(c2s::EndSession{session->session_id(), reason});
  node->send_queue.send(c2s::Ping{node->clock->wall_millis()});
  spawn_finish_session<S>(node, std::move(session), std::nullopt);
}

}  // namespace

Status ZVNode::dial_remote_host(const Uuid& target, std::uint16_t preferred_fps, messages::StreamQualityPreset preset,
                                bool enable_audio) {
  auto link = state_->outbox->current();
  if (!link) return fail(kNoSignaling);
  if (!link->send(OutboundMessage{c2s::DialSession{target, preferred_fps, preset, enable_audio}, std::nullopt})) {
    return fail(kSignalingClosed);
  }
  return {};
}

void ZVNode::update_host_status(std::uint16_t screen_width, std::uint16_t screen_height, bool privacy_mode_active,
                                bool busy) {
  send_host_status(*state_, c2s::UpdateHostStatus{screen_width, screen_height, privacy_mode_active, busy});
}

void ZVNode::set_host_enabled(bool enabled) {
  state_->host_enabled->store(enabled, std::memory_order_relaxed);
  if (enabled) return;
  if (state_->tunnels) state_->tunnels->close_inbound();
  auto session = state_->host_session.take();
  if (!session) return;
  state_->send_queue.send(c2s::EndSession{session->session_id(), "host_disabled"});
  spawn_finish_session<HostPeerSession>(state_, std::move(session), "host_disabled");
}

void ZVNode::disconnect_host_session() { hang_up<HostPeerSession>(state_, "host_terminated"); }

void ZVNode::disconnect_client_session() { hang_up<ClientPeerSession>(state_, "client_hangup"); }

void ZVNode::stop_host_session(std::string_view reason) {
  auto session = state_->host_session.take();
  if (!session) return;
  const std::string_view trimmed = text::trim(reason);
  std::string why(trimmed.empty() ? kDefaultStopReason : trimmed);
  state_->send_queue.send(c2s::EndSession{session->session_id(), why});
  state_->send_queue.send(c2s::Ping{state_->clock->wall_millis()});
  spawn_finish_session<HostPeerSession>(state_, std::move(session), std::move(why));
}

void ZVNode::abort_client_session_for_reconnect_with_reason(std::string_view reason) {
  auto session = state_->client_session.take();
  if (!session) return;
  state_->recent_client_peer.note(session->peer_device_id(), state_->clock->monotonic());
  const std::string_view trimmed = text::trim(reason);
  state_->send_queue.send(
      c2s::EndSession{session->session_id(), std::string(trimmed.empty() ? kDefaultReconnectReason : trimmed)});
  spawn_finish_session<ClientPeerSession>(state_, std::move(session), std::nullopt);
}

void ZVNode::abort_client_session_for_reconnect() {
  abort_client_session_for_reconnect_with_reason(kDefaultReconnectReason);
}

bool ZVNode::is_client_session_alive(std::uint64_t window_ms) const {
  const auto window = static_cast<std::int64_t>(
      std::min<std::uint64_t>(window_ms, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
  return state_->client_session.with_locked([&](const std::shared_ptr<ClientPeerSession>& session) {
    return session && session->is_live_and_active(window);
  });
}

bool ZVNode::is_host_session_peer(const Uuid& device) const {
  const auto session = state_->host_session.get();
  return session && session->peer_device_id() == device;
}

void ZVNode::set_client_backgrounded(bool backgrounded) {
  auto session = state_->client_session.get();
  if (!session) return;
  if (session->background_changes.push(backgrounded) == OrderedWork<bool>::Pushed::start_drain) {
    state_->spawn(drain_background_changes(state_, std::move(session)), "client_background_changes");
  }
}

// Sent on the caller's thread, which the session allows: the events of one caller leave in the order made.
void ZVNode::notify_host_event(messages::HostEventPacket event) {
  auto session = state_->host_session.get();
  if (!session) return;
  const bool pong = std::holds_alternative<messages::HostEventPacket::Pong>(event.value);
  session->send_on(pong ? rtc_session::HostChannel::fast : rtc_session::HostChannel::ctrl, event.encode());
}

void ZVNode::push_host_encoded_video(VideoFrame frame) {
  if (auto session = state_->host_session.get()) session->enqueue_video_frame(std::move(frame));
}

void ZVNode::push_host_audio_packet(rtc_session::QueuedAudioPacket block) {
  if (auto session = state_->host_session.get()) session->enqueue_audio_packet(std::move(block));
}

}  // namespace zv::node
