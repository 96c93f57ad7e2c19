#pragma once
// What the node needs of the peer-RPC subsystem's peer-tunnel manager, built on the node's shared device identity
// and host switch. The node owns one for its life; tests give a scripted fake through PeerRpcServices.
#include <atomic>
#include <functional>
#include <memory>

#include "core/rpc/e2ee/device_identity.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::node {

// Remote control allowed (true) or not; shared with the peer-tunnel manager.
using HostSwitch = std::shared_ptr<std::atomic<bool>>;

class P2pRpcTunnelManager {
 public:
  virtual ~P2pRpcTunnelManager() = default;
  // This device's identifier, used by every tunnel from now on.
  virtual void set_local_device_id(const Uuid& device_id) = 0;
};

// How the node builds its tunnel manager. A factory left empty builds none: the node then skips what it would ask
// of it.
struct PeerRpcServices {
  std::function<std::shared_ptr<P2pRpcTunnelManager>(HostSwitch, std::shared_ptr<e2ee::DeviceIdentity>)>
      make_tunnel_manager;
};

}  // namespace zv::node
