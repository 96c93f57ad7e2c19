#include "core/node/dispatch.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/node/client_session_setup.hpp"
#include "core/node/host_session_setup.hpp"
#include "core/node/node_state.hpp"
#include "core/node/peer_key_pins.hpp"
#include "core/node/peer_rpc_routing.hpp"
#include "core/node/session_lifecycle.hpp"

namespace zv::node {
namespace {

namespace s2c = messages::server_to_client;

// The server said the peer is gone while the session still looked live: look again later, and end it then only
// if it has gone quiet and is still the slot's session.
template <class S>
boost::asio::awaitable<void> deferred_end(std::shared_ptr<NodeState> node, std::shared_ptr<S> session,
                                          std::string reason) {
  co_await node->clock->sleep_for(kDeferredEndWait);
  if (is_live(*session, kLiveWindowMs)) co_return;
  if (!slot_of<S>(*node).take_if(session)) co_return;
  co_await finish_session<S>(node, session, std::move(reason));
}

// The viewer's session can end on its own (its peer connection closed) a moment before the server's word on it
// arrives; that word still tells why, once: a host whose user stopped the session will not take it back, and the
// viewer must not reconnect to it. A word that comes while the session is still closing is told with its end.
void report_late_client_end(NodeState& node, const s2c::SessionEnded& msg) {
  if (msg.reason == "peer_disconnected") return;
  bool now = false;
  node.last_ended_client_session.update([&](std::optional<EndedClientSession>& ended) {
    if (!ended || ended->id != msg.session_id) return;
    if (ended->told) {
      now = true;
      ended.reset();
    } else if (!ended->word) {
      ended->word = msg.reason;
    }
  });
  if (now) node.events->on_client_session_ended(msg.session_id.to_string(), msg.reason);
}

template <class S>
boost::asio::awaitable<void> end_role_session(std::shared_ptr<NodeState> node, const s2c::SessionEnded& msg) {
  auto session = slot_of<S>(*node).get_by_id(msg.session_id);
  if (!session) {
    if constexpr (std::is_same_v<S, ClientPeerSession>) report_late_client_end(*node, msg);
    co_return;
  }
  if (msg.reason == "peer_disconnected" && is_live(*session, kLiveWindowMs)) {
    node->spawn(deferred_end<S>(node, session, msg.reason), "deferred_session_end");
    co_return;
  }
  if (!slot_of<S>(*node).take_if(session)) co_return;
  co_await finish_session<S>(node, session, msg.reason);
}

template <class S>
boost::asio::awaitable<void> revoke_role_session(std::shared_ptr<NodeState> node) {
  auto session = slot_of<S>(*node).take();
  if (!session) co_return;
  co_await finish_session<S>(node, session, "device_revoked");
}

// Whether device is online now and the table knew it offline: a peer that came back online. A peer the table
// does not hold yet (the first list after this node started) is not: a tunnel this node opened to it since then
// went to the run that the server lists. Under the table's lock.
bool came_online(const std::map<Uuid, messages::DeviceInfo>& table, const messages::DeviceInfo& device) {
  if (!device.online) return false;
  const auto it = table.find(device.device_id);
  return it != table.end() && !it->second.online;
}

// A peer online anew runs a program that knows nothing of this node's tunnels to its earlier run: they go, so that
// no call is sent into one that its earlier run left open.
void renew_tunnels(NodeState& node, const std::vector<Uuid>& peers) {
  if (!node.tunnels) return;
  for (const auto& peer : peers) {
    if (peer != node.local_device_id()) node.tunnels->close_peer(peer);
  }
}

void on_device_list(NodeState& node, const s2c::DeviceListSync& msg) {
  for (const auto& device : msg.devices) observe_peer_identity_key(node, device.device_id, device.identity_pubkey);
  std::map<Uuid, messages::DeviceInfo> copy;
  std::vector<Uuid> online_anew;
  {
    std::lock_guard lock(node.device_table.mutex);
    for (const auto& device : msg.devices) {
      if (came_online(node.device_table.devices, device)) online_anew.push_back(device.device_id);
    }
    node.device_table.devices.clear();
    for (const auto& device : msg.devices) node.device_table.devices.insert_or_assign(device.device_id, device);
    copy = node.device_table.devices;
  }
  renew_tunnels(node, online_anew);
  emit_device_list(node, copy);
}

void on_device_changed(NodeState& node, const s2c::DeviceStateChanged& msg) {
  observe_peer_identity_key(node, msg.device.device_id, msg.device.identity_pubkey);
  std::map<Uuid, messages::DeviceInfo> copy;
  bool anew = false;
  {
    std::lock_guard lock(node.device_table.mutex);
    anew = came_online(node.device_table.devices, msg.device);
    node.device_table.devices.insert_or_assign(msg.device.device_id, msg.device);
    copy = node.device_table.devices;
  }
  if (anew) renew_tunnels(node, {msg.device.device_id});
  emit_device_list(node, copy);
}

void on_pong(NodeState& node, const s2c::Pong& msg) {
  const std::int64_t now_ms = node.clock->wall_micros() / 1000;
  const std::int64_t rtt = std::clamp<std::int64_t>(now_ms - msg.client_ts_ms, 0,
                                                    std::numeric_limits<std::int32_t>::max());
  node.events->on_signaling_rtt(static_cast<std::int32_t>(rtt));
}

boost::asio::awaitable<void> on_server_error(std::shared_ptr<NodeState> node, const s2c::Error& msg) {
  if (msg.code == "device_revoked") {
    {
      std::lock_guard lock(node->device_table.mutex);
      node->device_table.devices.clear();
    }
    co_await revoke_role_session<ClientPeerSession>(node);
    co_await revoke_role_session<HostPeerSession>(node);
  }
  node->events->on_signaling_state(true, "server_error(" + msg.code + "): " + msg.message);
}

}  // namespace

boost::asio::awaitable<void> handle_server_message(std::shared_ptr<NodeState> node, messages::ServerToClientMsg msg) {
  if (std::holds_alternative<s2c::Welcome>(msg)) {
    node->events->on_signaling_state(true, "connected");
  } else if (const auto* list = std::get_if<s2c::DeviceListSync>(&msg)) {
    on_device_list(*node, *list);
  } else if (const auto* changed = std::get_if<s2c::DeviceStateChanged>(&msg)) {
    on_device_changed(*node, *changed);
  } else if (const auto* pong = std::get_if<s2c::Pong>(&msg)) {
    on_pong(*node, *pong);
  } else if (const auto* error = std::get_if<s2c::Error>(&msg)) {
    co_await on_server_error(node, *error);
  } else if (const auto* rejected = std::get_if<s2c::SessionRejected>(&msg)) {
    node->events->on_client_session_ended(rejected->session_id.to_string(), rejected->reason);
  } else if (const auto* ended = std::get_if<s2c::SessionEnded>(&msg)) {
    co_await end_role_session<HostPeerSession>(node, *ended);
    co_await end_role_session<ClientPeerSession>(node, *ended);
  } else if (auto* incoming = std::get_if<s2c::SessionIncoming>(&msg)) {
    co_await on_session_incoming(node, std::move(*incoming));
  } else if (auto* ready = std::get_if<s2c::SessionReady>(&msg)) {
    co_await on_session_ready(node, std::move(*ready));
  } else if (auto* sdp = std::get_if<s2c::RtcSdp>(&msg)) {
    co_await on_rtc_sdp(node, std::move(*sdp));
  } else if (auto* candidate = std::get_if<s2c::RtcIceCandidate>(&msg)) {
    co_await on_rtc_ice_candidate(node, std::move(*candidate));
  } else if (auto* rpc = std::get_if<s2c::PeerRpcIncoming>(&msg)) {
    co_await on_peer_rpc_incoming(node, std::move(*rpc));
  } else if (const auto* result = std::get_if<s2c::PeerRpcResult>(&msg)) {
    on_peer_rpc_result(node, *result);
  }
}

std::vector<messages::DeviceInfo> sorted_devices(const std::map<Uuid, messages::DeviceInfo>& table) {
  std::vector<messages::DeviceInfo> devices;
  devices.reserve(table.size());
  for (const auto& [id, device] : table) devices.push_back(device);
  std::stable_sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
    if (a.online != b.online) return a.online;
    return a.device_name < b.device_name;  // char_traits<char> compares as unsigned bytes
  });
  return devices;
}

void emit_device_list(NodeState& node, const std::map<Uuid, messages::DeviceInfo>& table) {
  const auto devices = sorted_devices(table);
  node.events->on_devices_updated(messages::write_device_list(devices));
}

}  // namespace zv::node
