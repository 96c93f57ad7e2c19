#include "app/platform/xcb/xcb_basics.hpp"

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace zv::app::platform {

std::expected<xcb_connection_t*, std::string> connectToDisplay(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return std::unexpected("cannot connect to the X display " + display);
  }
  return c;
}

std::uint32_t xcbAtom(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                  nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  free(r);
  return a;
}

std::vector<std::uint8_t> xcbBytes(xcb_connection_t* c, std::uint32_t window, std::uint32_t property, std::uint32_t type,
                                   std::uint32_t longs) {
  auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, longs), nullptr);
  std::vector<std::uint8_t> bytes;
  if (r) {
    const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(r));
    bytes.assign(data, data + xcb_get_property_value_length(r));
  }
  free(r);
  return bytes;
}

std::vector<std::uint32_t> xcbValues(xcb_connection_t* c, std::uint32_t window, std::uint32_t property,
                                     std::uint32_t type, std::uint32_t max) {
  auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, max), nullptr);
  std::vector<std::uint32_t> values;
  if (r && r->format == 32) {
    values.resize(static_cast<std::size_t>(xcb_get_property_value_length(r)) / 4);
    if (!values.empty()) std::memcpy(values.data(), xcb_get_property_value(r), values.size() * 4);
  }
  free(r);
  return values;
}

}  // namespace zv::app::platform
