#pragma once
// The server-message dispatcher: every message of the current link, one at a time in arrival order, each
// finished (waits included) before the next. It keeps nothing between messages; what it changes lives in the node.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/messages/device_records.hpp"
#include "core/messages/signaling_messages.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::node {

struct NodeState;

// How long a session said to be disconnected may have been silent and still count as live, and how long the
// deferred check waits before it looks again.
inline constexpr std::int64_t kLiveWindowMs = 4500;
inline constexpr auto kDeferredEndWait = std::chrono::seconds(4);

boost::asio::awaitable<void> handle_server_message(std::shared_ptr<NodeState> node, messages::ServerToClientMsg msg);

// Online devices first, then by device_name in byte order; stable.
std::vector<messages::DeviceInfo> sorted_devices(const std::map<Uuid, messages::DeviceInfo>& table);

// Raises slot 1 with the table as a JSON array in the order of sorted_devices.
void emit_device_list(NodeState& node, const std::map<Uuid, messages::DeviceInfo>& table);

}  // namespace zv::node
