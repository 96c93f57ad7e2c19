#pragma once
// What the node needs of the peer-RPC subsystem's managers: the end-to-end manager and the peer-tunnel manager,
// both built on the node's shared device identity. The node owns one of each for its life; tests give scripted
// fakes through the factories of PeerRpcServices.
#include <atomic>
#include <functional>
#include <memory>

#include "core/rpc/e2ee/device_identity.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::node {

// Remote control allowed (true) or not; shared with the peer-tunnel manager.
using HostSwitch = std::shared_ptr<std::atomic<bool>>;

class RpcE2eeManager {
 public:
  virtual ~RpcE2eeManager() = default;
  // Drops every end-to-end channel with the device and fails its pending key exchanges.
  virtual void clear_peer(const Uuid& device_id) = 0;
};

class P2pRpcTunnelManager {
 public:
  virtual ~P2pRpcTunnelManager() = default;
  // This device's identifier, used by every tunnel from now on.
  virtual void set_local_device_id(const Uuid& device_id) = 0;
};

// How the node builds its two managers. A factory left empty builds none: the node then skips what it would ask
// of that manager.
struct PeerRpcServices {
  std::function<std::shared_ptr<RpcE2eeManager>(std::shared_ptr<e2ee::DeviceIdentity>)> make_e2ee_manager;
  std::function<std::shared_ptr<P2pRpcTunnelManager>(HostSwitch, std::shared_ptr<e2ee::DeviceIdentity>)>
      make_tunnel_manager;
};

}  // namespace zv::node
