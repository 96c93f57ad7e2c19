#include "app/platform/wayland/wlr_permission_probe.hpp"

#include "app/platform/wayland/wayland_connection.hpp"
#include "app/platform/wayland/wlr_screen_capture.hpp"
#include "app/platform/wayland/wlr_virtual_input.hpp"

namespace zv::app::platform {

bool WlrPermissionProbe::screenCaptureGranted() {
  const auto c = WaylandConnection::open(display_);
  return c && WlrScreenCapture::offeredBy(**c);
}

bool WlrPermissionProbe::inputControlGranted() {
  const auto c = WaylandConnection::open(display_);
  return c && WlrVirtualInput::offeredBy(**c);
}

bool WlrPermissionProbe::displayReachable() { return WaylandConnection::open(display_).has_value(); }

}  // namespace zv::app::platform
