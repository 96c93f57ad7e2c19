// The node's peer-RPC commands: a call to a peer and the answer to one, by peer_rpc_routing's paths.
#include <string>
#include <utility>

#include "core/node/node.hpp"
#include "core/node/peer_rpc_routing.hpp"

namespace zv::node {

Status ZVNode::send_peer_rpc(const Uuid& target, std::string request_id, std::string method, std::string payload) {
  return node::send_peer_rpc(state_, target, std::move(request_id), std::move(method), std::move(payload));
}

Status ZVNode::reply_peer_rpc(const Uuid& target, std::string request_id, bool ok, std::string payload) {
  return node::reply_peer_rpc(state_, target, std::move(request_id), ok, std::move(payload));
}

}  // namespace zv::node
