#include "app/platform/permissions/x11_permission_probe.hpp"

#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "app/platform/xcb/xcb_basics.hpp"

namespace zv::app::platform {

X11PermissionProbe::X11PermissionProbe(std::string display) : display_(std::move(display)) {}

X11PermissionProbe::~X11PermissionProbe() {
  if (connection_) xcb_disconnect(connection_);
}

xcb_connection_t* X11PermissionProbe::connection() {
  if (connection_ && xcb_connection_has_error(connection_)) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
  }
  if (!connection_) {
    if (auto opened = connectToDisplay(display_)) connection_ = *opened;
  }
  return connection_;
}

bool X11PermissionProbe::displayReachable() {
  std::lock_guard lock(mutex_);
  return connection() != nullptr;
}

void X11PermissionProbe::forgetGrants() {
  std::lock_guard lock(mutex_);
  if (connection_) xcb_disconnect(connection_);
  connection_ = nullptr;
}

bool X11PermissionProbe::screenCaptureGranted() {
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = connection();
  if (!c) return false;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return false;
  auto* image = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, 1, 1, ~0u), nullptr);
  const bool read = image != nullptr;
  free(image);
  return read;
}

bool X11PermissionProbe::inputControlGranted() {
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = connection();
  if (!c) return false;
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
  if (!xtest || !xtest->present) return false;
  // A round trip, so that a server that went away since the extension was looked up answers no.
  auto* version = xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr);
  const bool answered = version != nullptr;
  free(version);
  return answered;
}

}  // namespace zv::app::platform
