#pragma once
// Trust on first use of the identity keys that peers advertise, and the status line that tells the application
// of a key just pinned.
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/uuid.hpp"

namespace zv::node {

struct NodeState;

// Trust on first use of a peer's advertised identity key; never pins this device's own key. Raises the status
// line "peer_key_pinned:{device}:{key}" when it pinned.
void observe_peer_identity_key(NodeState& node, const Uuid& device_id, std::string_view key_text);
// Raises the status line "peer_key_pinned:{device}:{key}" when key holds a key just pinned for device_id.
void report_pinned_key(NodeState& node, const Uuid& device_id, const std::optional<std::string>& key);

}  // namespace zv::node
