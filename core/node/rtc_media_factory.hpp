#pragma once
// The node's media sessions made of real peer connections: the host's is the session layer's own, the client's
// wraps the session layer's; each hands its "zv-rpc" channel to the node's peer RPC routing. A session that ends
// on its own (connect watchdog, connection failed or closed) leaves its slot by itself.
#include <memory>
#include <string>
#include <vector>

#include "core/node/media_sessions.hpp"
#include "core/session/webrtc_api.hpp"

namespace zv::node {

struct NodeState;

// node is held weakly: the factory lives in the node's own state.
std::shared_ptr<MediaSessionFactory> rtc_media_factory(std::weak_ptr<NodeState> node,
                                                       rtc_session::NetworkFilters filters,
                                                       std::vector<std::string> default_stun_urls);

}  // namespace zv::node
