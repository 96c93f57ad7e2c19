#pragma once
// The node behind a C handle, built with chosen options: tests drive the C interface on a manual clock. Also the
// argument conversions and the guard that every family of the C interface shares.
#include <optional>
#include <string>

#include "core/node/c_guard.hpp"
#include "core/node/include/zvcore.h"
#include "core/node/node.hpp"
#include "core/runtime/uuid.hpp"

#define ZV_EXPORT extern "C" __attribute__((visibility("default")))

namespace zv::node {

// The handle of a new node over a copy of table; null when the node cannot be built.
ZvNodeHandle create_node_handle(const CBridgeCallback& table, NodeOptions options);

// The node behind a live handle.
ZVNode& node_of(ZvNodeHandle handle);

// A C text as owned UTF-8: invalid sequences become U+FFFD, a null pointer the empty text.
std::string owned_text(const char* text);
// A device-identifier text as a UUID; nothing when it does not parse.
std::optional<Uuid> device_id(const char* text);

// The presence parameters of the C signaling functions: a device identifier that does not parse becomes a fresh
// random one; platform and role codes as the records number them (4 for this platform).
PresenceSpec presence_from_c(const char* device_id, const char* device_name, uint8_t platform, uint8_t role,
                             const char* os_version, uint16_t screen_width, uint16_t screen_height,
                             uint16_t max_fps);

}  // namespace zv::node
