#pragma once
// The fields of one node, shared by its operations and its tasks. Every replaceable value sits behind its own
// short lock (held only to look, copy, take or replace, never across a wait or a callback) or is atomic.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/messages/device_records.hpp"
#include "core/node/channel_requests.hpp"
#include "core/node/client_input_pump.hpp"
#include "core/node/early_signal_store.hpp"
#include "core/node/event_callback.hpp"
#include "core/node/http_post.hpp"
#include "core/node/link_queues.hpp"
#include "core/node/media_sessions.hpp"
#include "core/node/peer_frame_order.hpp"
#include "core/node/peer_rpc_services.hpp"
#include "core/node/presence_spec.hpp"
#include "core/node/recent_peer.hpp"
#include "core/rpc/e2ee/device_identity.hpp"
#include "core/rpc/e2ee/rpc_e2ee_manager.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/close_token.hpp"
#include "core/runtime/runtime.hpp"

namespace zv::node {

// A client session that left its slot, and the server's word on its end that came before its own end was told.
struct EndedClientSession {
  Uuid id;
  bool told = false;  // its end was told: a word from now on is told on its own
  std::optional<std::string> word;
};

// A value behind its own short lock.
template <class T>
class Guarded {
 public:
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  T take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, T{});
  }
  template <class F>
  void update(F&& change) {
    std::lock_guard lock(mutex_);
    change(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

// The texts that describe this device's hardware and network to the server, in the order of register_presence.
struct DeviceEnvironment {
  std::string hardware_model;
  std::string hardware_identifier;
  std::string chip_name;
  std::string os_build;
  std::string network_env;
};

// The account's devices as the server last described them, and (under the same lock) the signaling of sessions
// not built yet.
struct DeviceTable {
  std::mutex mutex;
  std::map<Uuid, messages::DeviceInfo> devices;
  EarlySignalStore early_signals;
};

struct NodeState {
  NodeState(SignalingSendQueue send_queue, ClientInputQueue input_queue)
      : send_queue(std::move(send_queue)), input_queue(std::move(input_queue)) {}

  std::shared_ptr<runtime::Clock> clock;
  // Valid while the node lives; every task of the node runs on it and ends before it goes.
  runtime::Runtime* runtime = nullptr;
  // Set when the node begins to go: what unwinds then starts no new task.
  std::atomic<bool> stopping{false};
  std::shared_ptr<CoreEventCallback> events;

  std::shared_ptr<SignalingOutbox> outbox = std::make_shared<SignalingOutbox>();
  SignalingSendQueue send_queue;
  ClientInputQueue input_queue;
  InboundFrameQueue inbound;
  // Serialises the operations that replace or stop the link, so that the outbox and the reader always belong to
  // the same link. Taken outside every other lock, never across a callback.
  std::mutex link_change;
  std::atomic<std::uint64_t> next_link_id{1};
  // Stops the core-owned connection when one runs.
  Guarded<std::optional<runtime::CloseToken>> core_link_stop;
  // Counts connect_signaling calls, so that a connection's attempts can tell whether they are still current.
  std::atomic<std::uint64_t> core_link_generation{0};

  HostSwitch host_enabled = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<e2ee::DeviceIdentity> identity;
  std::shared_ptr<e2ee::RpcE2eeManager> e2ee;
  std::shared_ptr<P2pRpcTunnelManager> tunnels;
  // Requests that arrived on data channels, for answering a repeat at most once.
  ChannelRequests channel_requests;
  // Peer-RPC frames to each peer, sent in the order they were handed over.
  PeerFrameOrder frame_order;

  SessionSlot<HostPeerSession> host_session;
  SessionSlot<ClientPeerSession> client_session;
  DeviceTable device_table;
  // Builds the media sessions; none means every session setup fails with kNoMediaSessions.
  std::shared_ptr<MediaSessionFactory> media;
  RecentPeer recent_host_peer;
  RecentPeer recent_client_peer;
  // The client session that ended last, from the moment it left its slot until the server's word on its end has
  // been told (see dispatch and finish_session).
  Guarded<std::optional<EndedClientSession>> last_ended_client_session;
  // The host status last sent, repeated with busy false when the hosted session ends.
  Guarded<std::optional<messages::client_to_server::UpdateHostStatus>> host_status;

  Guarded<std::optional<PresenceSpec>> presence;
  Guarded<std::string> app_version;
  Guarded<DeviceEnvironment> environment;

  // The HTTP client of the account calls.
  std::shared_ptr<const HttpClient> http;
  // Trust anchors of the core-owned signaling connection; empty for the system store.
  std::string tls_ca_file;

  runtime::TaskHandle spawn(boost::asio::awaitable<void> task, std::string name) {
    return runtime->spawn(std::move(task), std::move(name));
  }
  std::optional<Uuid> local_device_id() const {
    auto spec = presence.get();
    return spec ? std::optional<Uuid>(spec->device_id) : std::nullopt;
  }
};

}  // namespace zv::node
