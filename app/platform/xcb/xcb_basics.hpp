#pragma once
// The XCB calls that every X backend makes: a connection to a display (the default one for an empty name), atoms
// by name, and window properties.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace zv::app::platform {

// An open connection, or "cannot connect to the X display ..." (nothing is left open then).
std::expected<xcb_connection_t*, std::string> connectToDisplay(const std::string& display);

// The atom of that name (XCB_ATOM_NONE when the server cannot say).
std::uint32_t xcbAtom(xcb_connection_t* c, const char* name);

// The bytes of a property of that type, at most longs 32-bit units of them; empty when it is not set.
std::vector<std::uint8_t> xcbBytes(xcb_connection_t* c, std::uint32_t window, std::uint32_t property, std::uint32_t type,
                                   std::uint32_t longs = 4096);
// At most max values of a 32-bit property of that type; empty when it is not set.
std::vector<std::uint32_t> xcbValues(xcb_connection_t* c, std::uint32_t window, std::uint32_t property,
                                     std::uint32_t type, std::uint32_t max = 1);

}  // namespace zv::app::platform
