#pragma once
// What the node needs of the peer-RPC subsystem's peer-tunnel manager, built on the node's shared device identity
// and host switch. The node owns one for its life; tests give a scripted fake through PeerRpcServices.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/node/event_callback.hpp"
#include "core/node/link_queues.hpp"
#include "core/rpc/e2ee/device_identity.hpp"
#include "core/rpc/p2p_rpc/data_channel.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::node {

// Remote control allowed (true) or not; shared with the peer-tunnel manager.
using HostSwitch = std::shared_ptr<std::atomic<bool>>;

class P2pRpcTunnelManager {
 public:
  virtual ~P2pRpcTunnelManager() = default;
  // This device's identifier, used by every tunnel from now on.
  virtual void set_local_device_id(const Uuid& device_id) = 0;
  // The "zv-rpc" channel of the tunnel to device while the tunnel exists and its channel is open; null otherwise.
  virtual std::shared_ptr<p2p_rpc::DataChannel> get_open_dc(const Uuid& device) = 0;
  // Starts a tunnel to device (or joins the set-up under way; its offer travels through `signaling`) and waits at
  // most `wait` for its channel to open: the open channel, or null when it did not open in time (the set-up goes
  // on). With a wait of 0 it returns at once.
  virtual boost::asio::awaitable<std::shared_ptr<p2p_rpc::DataChannel>> start_tunnel(
      const Uuid& device, std::chrono::milliseconds wait, SignalingSendQueue signaling,
      std::shared_ptr<CoreEventCallback> events) = 0;
  // Applies one tunnel-signaling payload ("__zv.p2p.sig") that `from` sent, checking signed SDP.
  virtual boost::asio::awaitable<void> handle_tunnel_signal(const Uuid& from, std::string payload_json,
                                                            SignalingSendQueue signaling,
                                                            std::shared_ptr<CoreEventCallback> events) = 0;

  // Closes the tunnels that peers opened to this device (remote control was switched off).
  virtual void close_inbound() = 0;
  // Closes every tunnel (the node is going).
  virtual void close_all() = 0;
  // Closes the tunnels to device, which came online anew (its program started again).
  virtual void close_peer(const Uuid& device) = 0;
};

// How the node builds its tunnel manager. A factory left empty builds none: the node then skips what it would ask
// of it.
struct PeerRpcServices {
  std::function<std::shared_ptr<P2pRpcTunnelManager>(HostSwitch, std::shared_ptr<e2ee::DeviceIdentity>)>
      make_tunnel_manager;
};

}  // namespace zv::node
