#pragma once
// Reading window properties on an XCB connection: atoms by name and lists of 32-bit values.
#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace zv::app::platform {

std::uint32_t xcbAtom(xcb_connection_t* c, const char* name);
// At most max values of a 32-bit property of that type; empty when it is not set.
std::vector<std::uint32_t> xcbValues(xcb_connection_t* c, std::uint32_t window, std::uint32_t property,
                                     std::uint32_t type, std::uint32_t max = 1);

}  // namespace zv::app::platform
