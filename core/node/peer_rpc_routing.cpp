#include "core/node/peer_rpc_routing.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "core/messages/json_writer.hpp"
#include "core/node/node_state.hpp"
#include "core/node/peer_key_pins.hpp"
#include "core/rpc/p2p_rpc/rpc_calls.hpp"
#include "core/runtime/trace.hpp"

namespace zv::node {
namespace {

namespace c2s = messages::client_to_server;
namespace s2c = messages::server_to_client;
using p2p_rpc::DataChannel;
using runtime::trace::warn;

constexpr std::string_view kModule = "node";

// One call as the application gave it, with this device's id and name.
struct OutgoingCall {
  Uuid local;
  std::string local_name;
  Uuid target;
  std::string request_id;
  std::string method;
  std::string payload;
};

struct OutgoingReply {
  Uuid local;
  Uuid target;
  std::string request_id;
  bool ok = false;
  std::string payload;
};

bool is_open(const std::shared_ptr<DataChannel>& channel) {
  return channel && channel->state() == p2p_rpc::DataChannelState::Open;
}

// The end-to-end manager's way to the server: the node's queue that waits out short reconnects.
e2ee::SignalingSend signaling_send(const NodeState& node) {
  return [queue = node.send_queue](e2ee::PeerRpcCall call) {
    return queue.send(c2s::PeerRpc{call.target, std::move(call.request_id), std::move(call.method),
                                   std::move(call.payload_json)});
  };
}

void queue_reply(NodeState& node, const Uuid& target, std::string request_id, bool ok, std::string payload) {
  node.send_queue.send(c2s::PeerRpcReply{target, std::move(request_id), ok, std::move(payload)});
}

bool relayed_session_with(NodeState& node, const Uuid& device) {
  if (auto client = node.client_session.get(); client && client->peer_device_id() == device && client->relayed()) {
    return true;
  }
  auto host = node.host_session.get();
  return host && host->peer_device_id() == device && host->relayed();
}

// The frame is the caller's, who awaits this.
boost::asio::awaitable<bool> sent_on(std::shared_ptr<NodeState> node, std::shared_ptr<DataChannel> channel,
                                     const p2p_rpc::P2pRpcFrame& frame) {
  auto sent = co_await p2p_rpc::send_frame(*channel, frame, *node->clock);
  if (!sent) runtime::trace::debug(kModule, "p2p rpc frame send failed", {{"error", sent.error().message}});
  co_return sent.has_value();
}

// The call's payload moves into its frame (it is megabytes for a file's piece) and back out when the frame could
// not go and the call takes the server's road instead.
p2p_rpc::P2pRpcFrame request_frame(OutgoingCall& call) {
  return p2p_rpc::RpcRequest{call.local, call.local_name, call.request_id, call.method, std::move(call.payload)};
}

void take_back_payload(OutgoingCall& call, p2p_rpc::P2pRpcFrame& frame) {
  call.payload = std::move(std::get<p2p_rpc::RpcRequest>(frame).payload_json);
}

// A sealed call over the server, after a key exchange when no end-to-end channel is agreed yet. Failures reach the
// application as the call's result.
boost::asio::awaitable<void> send_ws_peer_rpc(std::shared_ptr<NodeState> node, OutgoingCall call, bool resend) {
  const auto fail_call = [&](std::string_view payload) {
    node->events->on_peer_rpc_result(call.target.to_string(), call.request_id, false, payload);
  };
  const auto send = signaling_send(*node);
  const auto agreed = co_await node->e2ee->ensure_channel(call.local, call.target, send, resend);
  if (!agreed) {
    fail_call(error_payload(agreed.error().message));
    co_return;
  }
  auto envelope = node->e2ee->try_encrypt_request(call.local, call.target, call.request_id, call.method,
                                                  call.payload, resend);
  if (!envelope) {
    fail_call(error_payload(envelope.error().message));
  } else if (!*envelope) {
    fail_call(kNoE2eeChannelPayload);
  } else if (!node->send_queue.send(c2s::PeerRpc{call.target, call.request_id, std::string(e2ee::kRpcMethod),
                                                 std::move(**envelope)})) {
    fail_call(kLinkClosedPayload);
  }
}

// A sealed reply over the server. Nobody waits for it on this side, so its failures are only logged.
boost::asio::awaitable<void> send_ws_rpc_reply(std::shared_ptr<NodeState> node, OutgoingReply reply) {
  const auto send = signaling_send(*node);
  const auto agreed = co_await node->e2ee->ensure_channel(reply.local, reply.target, send);
  if (!agreed) {
    warn(kModule, "Failed to establish E2EE channel for WS RPC reply: " + agreed.error().message);
    co_return;
  }
  auto envelope = node->e2ee->try_encrypt_reply(reply.local, reply.target, reply.request_id, reply.ok, reply.payload);
  if (!envelope) {
    warn(kModule, "Failed to encrypt WS RPC reply: " + envelope.error().message);
  } else if (!*envelope) {
    warn(kModule, "E2EE channel vanished before encrypting WS RPC reply");
  } else {
    queue_reply(*node, reply.target, std::move(reply.request_id), reply.ok, std::move(**envelope));
  }
}

boost::asio::awaitable<void> call_on_channel(std::shared_ptr<NodeState> node, std::shared_ptr<DataChannel> channel,
                                             OutgoingCall call, bool link_up) {
  auto frame = request_frame(call);
  const bool sent = co_await sent_on(node, channel, frame);
  // Without a link when the call started, a failed send is given up: the application's time-out ends it.
  if (sent || !link_up) co_return;
  take_back_payload(call, frame);
  co_await send_ws_peer_rpc(node, std::move(call), false);
}

boost::asio::awaitable<void> call_through_tunnel(std::shared_ptr<NodeState> node, OutgoingCall call) {
  std::shared_ptr<DataChannel> channel;
  if (node->tunnels) {
    channel = co_await node->tunnels->start_tunnel(call.target, kFileTransferTunnelWait, node->send_queue,
                                                   node->events);
  }
  if (is_open(channel)) {
    auto frame = request_frame(call);
    if (co_await sent_on(node, channel, frame)) co_return;
    take_back_payload(call, frame);
  }
  co_await send_ws_peer_rpc(node, std::move(call), false);
}

boost::asio::awaitable<void> start_background_tunnel(std::shared_ptr<NodeState> node, Uuid target) {
  // Only for later calls: this call goes over the server whatever happens here.
  co_await node->tunnels->start_tunnel(target, std::chrono::milliseconds::zero(), node->send_queue, node->events);
}

boost::asio::awaitable<void> reply_on_channel(std::shared_ptr<NodeState> node, std::shared_ptr<DataChannel> channel,
                                              OutgoingReply reply, bool link_up) {
  // As a call's: the payload moves into the frame, and back for the server's road.
  p2p_rpc::P2pRpcFrame frame = p2p_rpc::RpcReply{reply.local, reply.request_id, reply.ok, std::move(reply.payload)};
  const bool sent = co_await sent_on(node, channel, frame);
  if (sent || !link_up) co_return;
  reply.payload = std::move(std::get<p2p_rpc::RpcReply>(frame).payload_json);
  co_await send_ws_rpc_reply(node, std::move(reply));
}

boost::asio::awaitable<void> drain_in_order(std::shared_ptr<NodeState> node, Uuid peer) {
  try {
    while (auto send = node->frame_order.next(peer)) co_await (*send)();
  } catch (...) {
    // A drain ended early (the node stopping) drops what waits, so that a later frame to the peer starts anew.
    node->frame_order.forget(peer);
    throw;
  }
}

constexpr std::string_view kTooMuchWaiting = "too many peer rpc frames waiting for this device";

// Runs send once what was handed over for peer before it has gone. Fails when too much waits for peer already.
Status in_peer_order(const std::shared_ptr<NodeState>& node, const Uuid& peer, std::size_t bytes,
                     PeerFrameOrder::Send send) {
  switch (node->frame_order.push(peer, bytes, std::move(send))) {
    case PeerFrameOrder::Pushed::start_drain:
      node->spawn(drain_in_order(node, peer), "peer_rpc_in_order");
      return {};
    case PeerFrameOrder::Pushed::queued:
      return {};
    case PeerFrameOrder::Pushed::refused:
      break;
  }
  return fail(std::string(kTooMuchWaiting));
}

boost::asio::awaitable<void> resend_after_rekey(std::shared_ptr<NodeState> node, OutgoingCall call, Uuid stale) {
  node->e2ee->remove_channel(call.target, stale);
  co_await send_ws_peer_rpc(node, std::move(call), true);
}

// What both operations first look at: this device, the current link and a channel to the peer.
struct Route {
  std::optional<PresenceSpec> local;
  std::optional<LinkSender> link;
  std::shared_ptr<DataChannel> channel;
};

constexpr std::string_view kRequestIdTooLong = "peer rpc request id too long";

// What a peer's or the server's request id may make this node keep is bounded by its length: a longer one is
// dropped before anything looks at it.
bool refuse_long_request_id(std::string_view request_id, const Uuid& from) {
  if (p2p_rpc::is_acceptable_request_id(request_id)) return false;
  warn(kModule, "Dropped WS PeerRpc with an over-long request id",
       {{"peer_id", from.to_string()}, {"length", std::to_string(request_id.size())}});
  return true;
}

Result<Route> route_to(NodeState& node, const Uuid& target) {
  Route route{node.presence.get(), node.outbox->current(), rpc_channel_for_peer(node, target)};
  if (route.local && route.channel) return route;
  if (!route.link) return fail("信令尚未连接");
  if (!route.local) return fail("本地设备尚未初始化");
  return route;
}

Status send_on_link(const LinkSender& link, messages::ClientToServerMsg msg) {
  if (!link.send(OutboundMessage{std::move(msg), std::nullopt})) return fail("信令连接已断开");
  return {};
}

void on_sealed_request(NodeState& node, const Uuid& local, const s2c::PeerRpcIncoming& msg) {
  const Uuid& from = msg.from_device_id;
  auto opened = node.e2ee->decrypt_request(from, local, msg.request_id, msg.payload_json);
  if (auto* request = std::get_if<e2ee::request_outcome::Decrypted>(&opened)) {
    if (p2p_rpc::is_passive_event_method(request->method) || node.host_enabled->load()) {
      node.events->on_peer_rpc_request(from.to_string(), msg.from_device_name, msg.request_id, request->method,
                                       request->payload);
      return;
    }
    auto sealed = node.e2ee->try_encrypt_reply(local, from, msg.request_id, false, p2p_rpc::kRemoteControlOffPayload);
    std::string payload = sealed && *sealed ? std::move(**sealed) : std::string(p2p_rpc::kRemoteControlOffPayload);
    queue_reply(node, from, msg.request_id, false, std::move(payload));
  } else if (std::holds_alternative<e2ee::request_outcome::NoChannel>(opened)) {
    queue_reply(node, from, msg.request_id, false, std::string(e2ee::kRekeyPayload));
  } else if (auto* failed = std::get_if<e2ee::request_outcome::Failed>(&opened)) {
    warn(kModule, "Rejected tampered/replayed WS E2EE PeerRpc: " + failed->error);
    queue_reply(node, from, msg.request_id, false, error_payload(failed->error));
  } else if (auto& repeated = std::get<e2ee::request_outcome::Repeated>(opened); repeated.reply) {
    // The call ran once already: its first answer again, never a second run.
    auto sealed = node.e2ee->try_encrypt_reply(local, from, msg.request_id, repeated.reply->ok, repeated.reply->p);
    if (sealed && *sealed) {
      queue_reply(node, from, msg.request_id, repeated.reply->ok, std::move(**sealed));
    } else {
      warn(kModule, "Could not seal the answer to a repeated WS PeerRpc", {{"req_id", msg.request_id}});
    }
  }
}

// Calls and replies arriving on a data channel. Holds the node weakly: the channel belongs to a session or a
// tunnel that the node owns.
class ChannelSink final : public p2p_rpc::RpcEventSink {
 public:
  explicit ChannelSink(std::weak_ptr<NodeState> node) : node_(std::move(node)) {}

  void on_peer_rpc_request(std::string_view from_device_id, std::string_view from_device_name,
                           std::string_view request_id, std::string_view method,
                           std::string_view payload_json) override {
    auto node = node_.lock();
    auto peer = Uuid::parse(from_device_id);
    if (!node || !peer) return;
    auto arrival = node->channel_requests.arrive(*peer, request_id, node->clock->monotonic());
    switch (arrival.seen) {
      case ChannelRequests::Seen::First:
        node->events->on_peer_rpc_request(from_device_id, from_device_name, request_id, method, payload_json);
        break;
      case ChannelRequests::Seen::Running:
        runtime::trace::debug(kModule, "Repeated p2p rpc request still running", {{"req_id", runtime::trace::received(request_id)}});
        break;
      case ChannelRequests::Seen::Answered:
        if (auto sent = reply_peer_rpc(node, *peer, std::string(request_id), arrival.reply->ok, arrival.reply->p);
            !sent) {
          warn(kModule, "Could not answer a repeated p2p rpc request", {{"error", sent.error().message}});
        }
        break;
    }
  }

  void on_peer_rpc_result(std::string_view from_device_id, std::string_view request_id, bool ok,
                          std::string_view payload_json) override {
    if (auto node = node_.lock()) node->events->on_peer_rpc_result(from_device_id, request_id, ok, payload_json);
  }

 private:
  std::weak_ptr<NodeState> node_;
};

}  // namespace

bool is_file_transfer_method(std::string_view method) {
  return method.starts_with("fs.upload") || method.starts_with("fs.download");
}

std::string error_payload(std::string_view message) {
  std::string out = R"({"error":)";
  messages::json::append_escaped(out, message);
  out += '}';
  return out;
}

std::shared_ptr<DataChannel> rpc_channel_for_peer(NodeState& node, const Uuid& device) {
  if (auto client = node.client_session.get(); client && client->peer_device_id() == device) {
    if (auto channel = client->p2p_rpc_channel(); is_open(channel)) return channel;
  }
  if (auto host = node.host_session.get(); host && host->peer_device_id() == device) {
    if (auto channel = host->p2p_rpc_channel(); is_open(channel)) return channel;
  }
  if (!node.tunnels) return nullptr;
  auto channel = node.tunnels->get_open_dc(device);
  return is_open(channel) ? channel : nullptr;
}

Status send_peer_rpc(const std::shared_ptr<NodeState>& node, const Uuid& target, std::string request_id,
                     std::string method, std::string payload) {
  if (!p2p_rpc::is_acceptable_request_id(request_id)) return fail(std::string(kRequestIdTooLong));
  auto route = route_to(*node, target);
  if (!route) return std::unexpected(route.error());
  OutgoingCall call{route->local->device_id, route->local->device_name, target, std::move(request_id),
                    std::move(method), std::move(payload)};
  const std::size_t bytes = call.payload.size();
  if (route->channel) {
    return in_peer_order(node, target, bytes,
                         [node, channel = std::move(route->channel), call = std::move(call),
                          link_up = route->link.has_value()]() mutable {
                           return call_on_channel(node, std::move(channel), std::move(call), link_up);
                         });
  }
  const bool relayed = relayed_session_with(*node, target);
  if (!relayed && is_file_transfer_method(call.method)) {
    return in_peer_order(node, target, bytes,
                         [node, call = std::move(call)]() mutable { return call_through_tunnel(node, std::move(call)); });
  }
  if (!relayed && node->tunnels) node->spawn(start_background_tunnel(node, target), "peer_rpc_tunnel");

  auto envelope = node->e2ee->try_encrypt_request(call.local, target, call.request_id, call.method, call.payload,
                                                  false);
  if (!envelope) return std::unexpected(envelope.error());
  if (!*envelope) {
    node->spawn(send_ws_peer_rpc(node, std::move(call), false), "peer_rpc_key_exchange");
    return {};
  }
  return send_on_link(*route->link,
                      c2s::PeerRpc{target, std::move(call.request_id), std::string(e2ee::kRpcMethod), std::move(**envelope)});
}

Status reply_peer_rpc(const std::shared_ptr<NodeState>& node, const Uuid& target, std::string request_id, bool ok,
                      std::string payload) {
  if (!p2p_rpc::is_acceptable_request_id(request_id)) return fail(std::string(kRequestIdTooLong));
  // Kept before the reply leaves, so that a repeat of a channel request gets this answer whatever becomes of it.
  node->channel_requests.answer(target, request_id, {ok, payload}, node->clock->monotonic());
  auto route = route_to(*node, target);
  if (!route) return std::unexpected(route.error());
  OutgoingReply reply{route->local->device_id, target, std::move(request_id), ok, std::move(payload)};
  if (route->channel) {
    const std::size_t bytes = reply.payload.size();
    return in_peer_order(node, target, bytes,
                         [node, channel = std::move(route->channel), reply = std::move(reply),
                          link_up = route->link.has_value()]() mutable {
                           return reply_on_channel(node, std::move(channel), std::move(reply), link_up);
                         });
  }
  auto envelope = node->e2ee->try_encrypt_reply(reply.local, target, reply.request_id, ok, reply.payload);
  if (!envelope) return std::unexpected(envelope.error());
  if (!*envelope) {
    node->spawn(send_ws_rpc_reply(node, std::move(reply)), "peer_rpc_reply_key_exchange");
    return {};
  }
  return send_on_link(*route->link, c2s::PeerRpcReply{target, std::move(reply.request_id), ok, std::move(**envelope)});
}

boost::asio::awaitable<void> on_peer_rpc_incoming(std::shared_ptr<NodeState> node, s2c::PeerRpcIncoming msg) {
  const Uuid from = msg.from_device_id;
  if (refuse_long_request_id(msg.request_id, from)) co_return;
  if (msg.method == kTunnelSignalMethod) {
    if (node->tunnels) {
      co_await node->tunnels->handle_tunnel_signal(from, std::move(msg.payload_json), node->send_queue, node->events);
    }
    co_return;
  }
  const auto local = node->local_device_id();
  if (!local) co_return;
  if (msg.method == e2ee::kKxMethod) {
    auto answer = node->e2ee->handle_kx_init(from, *local, msg.payload_json);
    if (answer) {
      report_pinned_key(*node, from, answer->newly_pinned);
      queue_reply(*node, from, std::move(msg.request_id), true, std::move(answer->resp_json));
    } else {
      warn(kModule, "WS PeerRpc E2EE KX failed: " + answer.error().message);
      queue_reply(*node, from, std::move(msg.request_id), false, error_payload(answer.error().message));
    }
  } else if (msg.method == e2ee::kRpcMethod) {
    on_sealed_request(*node, *local, msg);
  } else {
    warn(kModule, "Rejected unencrypted WS PeerRpc (E2EE required)", {{"method", msg.method}});
    queue_reply(*node, from, std::move(msg.request_id), false, std::string(kUnsealedRefusedPayload));
  }
}

void on_peer_rpc_result(const std::shared_ptr<NodeState>& node, const s2c::PeerRpcResult& msg) {
  const Uuid& from = msg.from_device_id;
  if (refuse_long_request_id(msg.request_id, from)) return;
  if (msg.request_id.starts_with(kTunnelSignalRequestPrefix)) return;
  if (msg.request_id.starts_with(e2ee::kKxRequestPrefix)) {
    auto outcome = node->e2ee->handle_kx_reply(from, msg.request_id, msg.ok, msg.payload_json);
    if (auto* done = std::get_if<e2ee::kx_outcome::Completed>(&outcome)) {
      report_pinned_key(*node, done->peer, done->newly_pinned);
    } else if (auto* failed = std::get_if<e2ee::kx_outcome::Failed>(&outcome)) {
      warn(kModule, "WS PeerRpc E2EE KX failed: " + failed->error);
    }
    return;
  }
  const auto local = node->local_device_id();
  if (!local) return;
  auto opened = node->e2ee->decrypt_reply(from, *local, msg.request_id, msg.ok, msg.payload_json);
  const std::string sender = from.to_string();
  if (auto* reply = std::get_if<e2ee::reply_outcome::Decrypted>(&opened)) {
    node->events->on_peer_rpc_result(sender, msg.request_id, reply->ok, reply->payload);
  } else if (auto* plain = std::get_if<e2ee::reply_outcome::Plain>(&opened)) {
    node->events->on_peer_rpc_result(sender, msg.request_id, false, plain->payload);
  } else if (auto* failed = std::get_if<e2ee::reply_outcome::Failed>(&opened)) {
    node->events->on_peer_rpc_result(sender, msg.request_id, false, error_payload(failed->error));
  } else {
    auto& rekey = std::get<e2ee::reply_outcome::Rekey>(opened).call;
    OutgoingCall call{*local, {}, from, msg.request_id, std::move(rekey.method), std::move(rekey.payload)};
    node->spawn(resend_after_rekey(node, std::move(call), rekey.kx_id), "peer_rpc_rekey");
  }
}

void attach_rpc_channel(const std::shared_ptr<NodeState>& node, std::shared_ptr<DataChannel> channel,
                        const Uuid& peer, std::shared_ptr<std::atomic<std::uint64_t>> last_activity) {
  p2p_rpc::RpcChannelBinding binding;
  binding.channel = std::move(channel);
  binding.events = std::make_shared<ChannelSink>(node);
  binding.peer = peer;
  binding.last_activity = std::move(last_activity);
  binding.host_guard = node->host_enabled;
  binding.executor = node->runtime->executor();
  binding.clock = node->clock;
  p2p_rpc::attach_rpc_dc_handlers(std::move(binding));
}

}  // namespace zv::node
