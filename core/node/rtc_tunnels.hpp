#pragma once
// The node's peer-RPC tunnels made of real peer connections: the tunnel manager of core/tunnel on the node's
// runtime, clock, identity and host switch, handing each tunnel's "zv-rpc" channel to the node's peer RPC routing.
#include <memory>
#include <string>
#include <vector>

#include "core/node/peer_rpc_services.hpp"
#include "core/session/webrtc_api.hpp"

namespace zv::node {

struct NodeState;

// node is held weakly: the manager lives in the node's own state.
std::shared_ptr<P2pRpcTunnelManager> rtc_tunnel_manager(const std::shared_ptr<NodeState>& node,
                                                        rtc_session::NetworkFilters filters,
                                                        std::vector<std::string> default_stun_urls);

}  // namespace zv::node
