#pragma once
// The node's media sessions made of real peer connections: each node-side session wraps the media session of
// core/session and hands its "zv-rpc" channel to the node's peer RPC routing. A session that ends on its own
// (connect watchdog, connection failed or closed) leaves its slot by itself.
#include <memory>
#include <string>
#include <vector>

#include "core/node/media_sessions.hpp"
#include "core/session/host_peer_session.hpp"
#include "core/session/webrtc_api.hpp"

namespace zv::node {

struct NodeState;

// node is held weakly: the factory lives in the node's own state.
std::shared_ptr<MediaSessionFactory> rtc_media_factory(std::weak_ptr<NodeState> node,
                                                       rtc_session::NetworkFilters filters,
                                                       std::vector<std::string> default_stun_urls);

// The node-side host session over a host session of core/session.
std::shared_ptr<HostPeerSession> node_host_session(std::shared_ptr<rtc_session::HostPeerSession> session);

}  // namespace zv::node
