#include "app/platform/testing/window_map_test_support.hpp"

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

namespace zv::app::platform::testing {
namespace {

template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  Owned<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : 0;
}

std::string property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  Owned<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), nullptr), &std::free);
  if (!reply) return {};
  return {static_cast<const char*>(xcb_get_property_value(reply.get())),
          static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
}

void watchStructure(xcb_connection_t* c, xcb_window_t window, std::uint32_t mask) {
  xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
}

bool viewable(xcb_connection_t* c, xcb_window_t window) {
  Owned<xcb_get_window_attributes_reply_t> reply(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

}  // namespace

WindowMapWatch::WindowMapWatch(const std::string& display) {
  connection_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(connection_)) return;
  // A window that a program makes is first a child of the root, where the window manager later reparents it.
  watchStructure(connection_, xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
  xcb_flush(connection_);
}

WindowMapWatch::~WindowMapWatch() {
  if (connection_) xcb_disconnect(connection_);
}

bool WindowMapWatch::titled(unsigned window, const std::string& title) const {
  const std::string wanted = property(connection_, window, atom(connection_, "_NET_WM_NAME"),
                                      atom(connection_, "UTF8_STRING"));
  return wanted == title || property(connection_, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) == title;
}

std::optional<std::chrono::steady_clock::time_point> WindowMapWatch::waitForMapped(const std::string& title,
                                                                                   int limitMs) {
  if (xcb_connection_has_error(connection_)) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (true) {
    while (Owned<xcb_generic_event_t> event{xcb_poll_for_event(connection_), &std::free}) {
      switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
          const auto window = reinterpret_cast<xcb_create_notify_event_t*>(event.get())->window;
          watchStructure(connection_, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
          // Mapped before its events were asked for: its state tells.
          if (viewable(connection_, window) && titled(window, title)) return std::chrono::steady_clock::now();
          break;
        }
        case XCB_MAP_NOTIFY: {
          const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
          if (mapped->window == mapped->event && titled(mapped->window, title)) return std::chrono::steady_clock::now();
          break;
        }
        default:
          break;
      }
    }
    if (xcb_connection_has_error(connection_)) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()));
  }
}

}  // namespace zv::app::platform::testing
