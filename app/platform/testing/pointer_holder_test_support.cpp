#include "app/platform/testing/pointer_holder_test_support.hpp"

#include <poll.h>

#include <cstdlib>

#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform::testing {

PointerHolder::PointerHolder(const std::string& display, Kind kind) : kind_(kind) {
  c_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c_)) return;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  const xcb_window_t window = xcb_generate_id(c_);
  const xcb_cursor_t cursor = kind == Kind::menu ? arrowCursor() : blankCursor();
  const std::uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_EXPOSURE,
                                  cursor};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen->root, kX, kY, kWidth, kHeight, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
  xcb_map_window(c_, window);
  xcb_flush(c_);
  window_ = window;
  if (kind != Kind::hiddenCursor) {
    const bool game = kind != Kind::menu;
    // A menu takes the pointer wherever it is; a game keeps it inside its window.
    waitFor([&] {
      auto* grab = xcb_grab_pointer_reply(
          c_,
          xcb_grab_pointer(c_, game ? 0 : 1, window_, XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS,
                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, game ? window_ : XCB_NONE, cursor,
                           XCB_CURRENT_TIME),
          nullptr);
      grabbed_ = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
      std::free(grab);
      return grabbed_;
    });
  }
  if (kind == Kind::game) warpToCentre();
  thread_ = std::thread([this] { run(); });
}

PointerHolder::~PointerHolder() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (c_) xcb_disconnect(c_);
}

std::optional<std::pair<int, int>> PointerHolder::pointer() {
  if (window_ == 0) return std::nullopt;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  auto* reply = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root), nullptr);
  if (!reply) return std::nullopt;
  const std::pair<int, int> at{reply->root_x, reply->root_y};
  std::free(reply);
  return at;
}

xcb_cursor_t PointerHolder::blankCursor() {
  const xcb_pixmap_t empty = xcb_generate_id(c_);
  xcb_create_pixmap(c_, 1, empty, xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root, 1, 1);
  const xcb_cursor_t cursor = xcb_generate_id(c_);
  xcb_create_cursor(c_, cursor, empty, empty, 0, 0, 0, 0, 0, 0, 0, 0);
  xcb_free_pixmap(c_, empty);
  return cursor;
}

xcb_cursor_t PointerHolder::arrowCursor() {
  const xcb_font_t font = xcb_generate_id(c_);
  xcb_open_font(c_, font, 6, "cursor");
  const xcb_cursor_t cursor = xcb_generate_id(c_);
  // The cursor font's left pointer and its mask.
  xcb_create_glyph_cursor(c_, cursor, font, font, 68, 69, 0, 0, 0, 0xffff, 0xffff, 0xffff);
  xcb_close_font(c_, font);
  return cursor;
}

void PointerHolder::warpToCentre() {
  xcb_warp_pointer(c_, XCB_NONE, xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root, 0, 0, 0, 0, kCentreX,
                   kCentreY);
  xcb_flush(c_);
}

void PointerHolder::run() {
  const bool warps = kind_ == Kind::game;
  pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
  while (!stop_) {
    ::poll(&fd, 1, 20);
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      if ((e->response_type & 0x7f) == XCB_MOTION_NOTIFY && warps) {
        const auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(e);
        if (m->root_x != kCentreX || m->root_y != kCentreY) warpToCentre();
      }
      std::free(e);
    }
  }
}

}  // namespace zv::app::platform::testing
