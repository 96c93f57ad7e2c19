#include "core/node/client_session_setup.hpp"

#include <optional>
#include <string>
#include <utility>

#include "core/node/node_state.hpp"
#include "core/node/peer_key_pins.hpp"
#include "core/node/session_lifecycle.hpp"

namespace zv::node {
namespace {

namespace s2c = messages::server_to_client;

constexpr const char* kSessionReadyStage = "rtc_stage:session_ready";
constexpr const char* kNegotiatingStage = "rtc_stage:sdp_negotiating";

std::string negotiation_failed(const Error& error) { return "SDP 协商失败: " + error.message; }

boost::asio::awaitable<Result<std::shared_ptr<ClientPeerSession>>> build_client_session(
    const std::shared_ptr<NodeState>& node, const s2c::SessionReady& msg, const Uuid& own_id, bool fast_reconnect) {
  if (!node->media) co_return fail(kNoMediaSessions);
  // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
  ClientSessionParams params{node->send_queue,
                             node->events,
                             node->identity,
                             msg.session_id,
                             own_id,
                             msg.host_device.device_id,
                             msg.host_device.device_name,
                             msg.turn,
                             fast_reconnect};
  co_return co_await node->media->create_client_session(std::move(params));
}

}  // namespace

boost::asio::awaitable<void> on_session_ready(std::shared_ptr<NodeState> node, s2c::SessionReady msg) {
  const auto own_id = node->local_device_id();
  if (!own_id) co_return;
  const Uuid host = msg.host_device.device_id;
  observe_peer_identity_key(*node, host, msg.host_device.identity_pubkey);
  node->events->on_signaling_state(true, kSessionReadyStage);

  if (auto installed = node->client_session.get_by_id(msg.session_id)) {
    co_await installed->sign_local_answer();
    co_return;
  }

  bool same_host = false;
  if (auto displaced = node->client_session.take()) {
    same_host = displaced->peer_device_id() == host;
    co_await finish_session_detached<ClientPeerSession>(node, displaced, std::nullopt);
  }
  const bool recent = node->recent_client_peer.note(host, node->clock->monotonic());
  const bool fast_reconnect = same_host || recent;

  auto built = co_await build_client_session(node, msg, *own_id, fast_reconnect);
  if (!built) {
    node->events->on_client_session_ended(msg.session_id.to_string(), built.error().message);
    co_return;
  }
  UnplacedSession<ClientPeerSession> session(node, std::move(*built));

  if (auto early = take_early_signal(*node, msg.session_id, host)) {
    if (early->offer) {
      node->events->on_signaling_state(true, kNegotiatingStage);
      auto applied = co_await session->apply_remote_offer(std::move(*early->offer));
      if (!applied) {
        std::string reason = negotiation_failed(applied.error());
        co_await finish_session_detached<ClientPeerSession>(node, session.release(), std::move(reason));
        co_return;
      }
    }
    co_await apply_early_candidates(*session, std::move(early->candidates));
  }

  if (auto displaced = node->client_session.replace(session.release())) {
    co_await finish_session_detached<ClientPeerSession>(node, displaced, std::nullopt);
  }
}

boost::asio::awaitable<void> on_verified_offer(std::shared_ptr<NodeState> node, s2c::RtcSdp msg) {
  auto session = node->client_session.get_by_id(msg.session_id);
  if (!session) {
    std::lock_guard lock(node->device_table.mutex);
    node->device_table.early_signals.set_offer(msg.session_id, msg.from_device_id, std::move(msg.sdp),
                                               node->clock->monotonic());
    co_return;
  }
  node->events->on_signaling_state(true, kNegotiatingStage);
  auto applied = co_await session->apply_remote_offer(std::move(msg.sdp));
  if (applied) co_return;
  // Ended here, once, rather than reported now and again by the session's own watchers.
  if (node->client_session.take_if(session)) {
    std::string reason = negotiation_failed(applied.error());
    co_await finish_session_detached<ClientPeerSession>(node, session, std::move(reason));
  }
}

}  // namespace zv::node
