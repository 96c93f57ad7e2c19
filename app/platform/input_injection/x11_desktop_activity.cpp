#include "app/platform/input_injection/x11_desktop_activity.hpp"

#include <cstdlib>

#include <xcb/xcb.h>

#include "app/platform/xcb/xcb_basics.hpp"

namespace zv::app::platform {
namespace {

xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

}  // namespace

std::expected<std::unique_ptr<X11DesktopActivity>, std::string> X11DesktopActivity::open(const std::string& display) {
  auto connection = connectToDisplay(display);
  if (!connection) return std::unexpected(connection.error());
  return std::unique_ptr<X11DesktopActivity>(new X11DesktopActivity(*connection));
}

X11DesktopActivity::~X11DesktopActivity() { xcb_disconnect(connection_); }

void X11DesktopActivity::declareUserActivity() {
  std::lock_guard guard(lock_);
  xcb_force_screen_saver(connection_, XCB_SCREEN_SAVER_RESET);
  xcb_flush(connection_);
}

bool X11DesktopActivity::pointerHeldElsewhere() {
  std::lock_guard guard(lock_);
  auto* reply = xcb_grab_pointer_reply(
      connection_,
      xcb_grab_pointer(connection_, 0, rootOf(connection_), 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                       XCB_NONE, XCB_CURRENT_TIME),
      nullptr);
  const bool held = reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
  if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_pointer(connection_, XCB_CURRENT_TIME);
  free(reply);
  xcb_flush(connection_);
  return held;
}

}  // namespace zv::app::platform
