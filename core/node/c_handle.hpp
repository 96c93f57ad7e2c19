#pragma once
// The node behind a C handle, built with chosen options: tests drive the C interface on a manual clock.
#include "core/node/include/zvcore.h"
#include "core/node/node.hpp"

namespace zv::node {

// The handle of a new node over a copy of table; null when the node cannot be built.
ZvNodeHandle create_node_handle(const CBridgeCallback& table, NodeOptions options);

// The node behind a live handle.
ZVNode& node_of(ZvNodeHandle handle);

}  // namespace zv::node
