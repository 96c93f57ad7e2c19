#include "core/node/host_session_setup.hpp"

#include <optional>
#include <string>
#include <utility>

#include "core/node/client_session_setup.hpp"
#include "core/node/node_state.hpp"
#include "core/node/peer_key_pins.hpp"
#include "core/node/session_lifecycle.hpp"
#include "core/runtime/trace.hpp"

namespace zv::node {
namespace {

namespace s2c = messages::server_to_client;
namespace c2s = messages::client_to_server;

void send(NodeState& node, messages::ClientToServerMsg msg) { node.send_queue.send(std::move(msg)); }

// The served session's offer, signed afresh, for a caller that did not get it.
void resend_offer(NodeState& node, const HostPeerSession& session, const Uuid& own_id) {
  auto sdp = session.local_description();
  if (!sdp) return;
  const Uuid peer = session.peer_device_id();
  auto signed_by = node.identity->sign_rtc_sdp(session.session_id(), "offer", own_id, peer, *sdp);
  send(node, c2s::RtcSdp{session.session_id(), peer, "offer", std::move(*sdp), std::move(signed_by.signer_pubkey),
                         std::move(signed_by.signature)});
}

boost::asio::awaitable<Result<std::shared_ptr<HostPeerSession>>> build_host_session(
    const std::shared_ptr<NodeState>& node, const s2c::SessionIncoming& msg, const Uuid& own_id, bool fast_reconnect) {
  if (!node->media) co_return fail(kNoMediaSessions);
  // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
  HostSessionParams params{node->send_queue, node->events, node->host_enabled,          node->identity,
                           msg.session_id,   own_id,       msg.caller_device.device_id, msg.caller_device.device_name,
                           msg.turn,         msg.policy,   msg.preferred_fps,           fast_reconnect};
  co_return co_await node->media->create_host_session(std::move(params));
}

boost::asio::awaitable<void> on_verified_answer(std::shared_ptr<NodeState> node, s2c::RtcSdp msg) {
  auto session = node->host_session.get_by_id(msg.session_id);
  if (!session) {
    std::lock_guard lock(node->device_table.mutex);
    node->device_table.early_signals.set_answer(msg.session_id, msg.from_device_id, std::move(msg.sdp),
                                                node->clock->monotonic());
    co_return;
  }
  auto applied = session->apply_remote_answer(std::move(msg.sdp));
  if (applied) co_return;
  runtime::trace::warn("node", "Failed to apply WebRTC answer: " + applied.error().message,
                       {{"session_id", msg.session_id.to_string()}});
  // The session cannot carry media: ended here, once, rather than reported now and again by its watchers.
  if (node->host_session.take_if(session)) {
    std::string reason = "SDP 应答应用失败: " + applied.error().message;
    co_await finish_session_detached<HostPeerSession>(node, session, std::move(reason));
  }
}

// The peer of the session of the SDP's role and id, when there is one (an answer is for the host, an offer for
// the client).
std::optional<Uuid> peer_of_sdp_session(NodeState& node, const s2c::RtcSdp& msg) {
  if (msg.sdp_type == "answer") {
    if (auto session = node.host_session.get_by_id(msg.session_id)) return session->peer_device_id();
  } else if (msg.sdp_type == "offer") {
    if (auto session = node.client_session.get_by_id(msg.session_id)) return session->peer_device_id();
  }
  return std::nullopt;
}

// Adds the candidate when it comes from the session's peer.
template <class S>
boost::asio::awaitable<void> add_candidate_from(S& session, const Uuid& from, IceCandidateRecord candidate) {
  if (session.peer_device_id() == from) (void)co_await add_candidate(session, std::move(candidate));
}

boost::asio::awaitable<void> end_after_failed_check(std::shared_ptr<NodeState> node, const s2c::RtcSdp& msg,
                                                    std::string error) {
  send(*node, c2s::EndSession{msg.session_id, "e2ee_verification_failed"});
  if (msg.sdp_type == "offer") {
    if (auto session = node->client_session.take_by_id(msg.session_id)) {
      co_await finish_session_detached<ClientPeerSession>(node, session, error);
    } else {
      // The dial waits for this session: it ends here even though it was never built.
      report_session_end<ClientPeerSession>(*node, msg.session_id.to_string(), error);
    }
  } else if (msg.sdp_type == "answer") {
    if (auto session = node->host_session.take_by_id(msg.session_id)) {
      co_await finish_session_detached<HostPeerSession>(node, session, error);
    }
  }
}

}  // namespace

boost::asio::awaitable<void> on_session_incoming(std::shared_ptr<NodeState> node, s2c::SessionIncoming msg) {
  if (!node->host_enabled->load(std::memory_order_relaxed)) {
    send(*node, c2s::RejectSession{msg.session_id, kRemoteControlOff});
    co_return;
  }
  const auto own_id = node->local_device_id();
  if (!own_id) co_return;
  const Uuid caller = msg.caller_device.device_id;
  observe_peer_identity_key(*node, caller, msg.caller_device.identity_pubkey);

  if (auto served = node->host_session.get_by_id(msg.session_id)) {
    send(*node, c2s::AcceptSession{msg.session_id});
    resend_offer(*node, *served, *own_id);
    co_return;
  }

  bool same_caller = false;
  bool displaced_one = false;
  if (auto displaced = node->host_session.take()) {
    same_caller = displaced->peer_device_id() == caller;
    displaced_one = true;
    co_await finish_session_detached<HostPeerSession>(node, displaced, "superseded_by_new_session",
                                                      Successor::follows);
  }
  const bool recent = node->recent_host_peer.note(caller, node->clock->monotonic());
  const bool fast_reconnect = same_caller || recent;

  send(*node, c2s::AcceptSession{msg.session_id});
  auto built = co_await build_host_session(node, msg, *own_id, fast_reconnect);
  if (!built) {
    runtime::trace::warn("node", "Failed to create HostPeerSession: " + built.error().message,
                         {{"session_id", msg.session_id.to_string()}});
    send(*node, c2s::RejectSession{msg.session_id, built.error().message});
    // The session that was to follow the displaced one never came: the host is free.
    if (displaced_one) send_host_idle(*node);
    co_return;
  }
  UnplacedSession<HostPeerSession> session(node, std::move(*built));

  if (auto early = take_early_signal(*node, msg.session_id, caller)) {
    if (early->answer) (void)session->apply_remote_answer(std::move(*early->answer));
    co_await apply_early_candidates(*session, std::move(early->candidates));
  }

  auto placed = session.release();
  if (auto displaced = node->host_session.replace(placed)) {
    co_await finish_session_detached<HostPeerSession>(node, displaced, "superseded_by_new_session",
                                                      Successor::follows);
  }
  // Remote control may have been switched off while the session was built, when there was none to end: it is
  // refused now instead of served. Looked at after placing, so a switch-off that ran meanwhile found it or is
  // seen here.
  if (!node->host_enabled->load(std::memory_order_relaxed) && node->host_session.take_if(placed)) {
    send(*node, c2s::RejectSession{msg.session_id, kRemoteControlOff});
    co_await finish_session_detached<HostPeerSession>(node, placed, std::nullopt);
  }
}

boost::asio::awaitable<void> on_rtc_sdp(std::shared_ptr<NodeState> node, s2c::RtcSdp msg) {
  const auto own_id = node->local_device_id();
  if (!own_id) co_return;
  // Only the session's peer may negotiate (or fail to) for it.
  if (auto peer = peer_of_sdp_session(*node, msg); peer && *peer != msg.from_device_id) co_return;
  auto pinned = node->identity->verify_and_pin_rtc_sdp(msg.session_id, msg.sdp_type, msg.from_device_id, *own_id,
                                                       msg.sdp, msg.signer_pubkey, msg.sdp_sig);
  if (!pinned) {
    runtime::trace::warn("node", "E2EE SDP verification failed: " + pinned.error().message,
                         {{"session_id", msg.session_id.to_string()},
                          {"from_device_id", msg.from_device_id.to_string()},
                          {"sdp_type", runtime::trace::received(msg.sdp_type)}});
    co_await end_after_failed_check(node, msg, pinned.error().message);
    co_return;
  }
  report_pinned_key(*node, msg.from_device_id, *pinned);
  if (msg.sdp_type == "offer") {
    co_await on_verified_offer(node, std::move(msg));
  } else if (msg.sdp_type == "answer") {
    co_await on_verified_answer(node, std::move(msg));
  }
}

boost::asio::awaitable<void> on_rtc_ice_candidate(std::shared_ptr<NodeState> node, s2c::RtcIceCandidate msg) {
  IceCandidateRecord candidate{std::move(msg.candidate), std::move(msg.sdp_mid), msg.sdp_mline_index};
  if (auto host = node->host_session.get_by_id(msg.session_id)) {
    co_await add_candidate_from(*host, msg.from_device_id, std::move(candidate));
    co_return;
  }
  if (auto client = node->client_session.get_by_id(msg.session_id)) {
    co_await add_candidate_from(*client, msg.from_device_id, std::move(candidate));
    co_return;
  }
  std::lock_guard lock(node->device_table.mutex);
  node->device_table.early_signals.add_candidate(msg.session_id, msg.from_device_id, std::move(candidate),
                                                 node->clock->monotonic());
}

}  // namespace zv::node
