#include "core/node/peer_key_pins.hpp"

#include "core/node/node_state.hpp"
#include "core/runtime/text.hpp"

namespace zv::node {

void observe_peer_identity_key(NodeState& node, const Uuid& device_id, std::string_view key_text) {
  if (node.local_device_id() == device_id) return;
  if (text::trim(key_text).empty()) return;
  report_pinned_key(node, device_id, node.identity->observe_peer_advertised_key(device_id, key_text));
}

void report_pinned_key(NodeState& node, const Uuid& device_id, const std::optional<std::string>& key) {
  if (key) node.events->on_signaling_state(true, "peer_key_pinned:" + device_id.to_string() + ":" + *key);
}

}  // namespace zv::node
