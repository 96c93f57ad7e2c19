#include "app/host/wayland_host_desktops.hpp"

#include "app/platform/screencast/mutter_input_injection.hpp"
#include "app/platform/screencast/mutter_permission_probe.hpp"
#include "app/platform/screencast/mutter_screen_capture.hpp"
#include "app/platform/screencast/portal_input_injection.hpp"
#include "app/platform/screencast/portal_permissions.hpp"
#include "app/platform/screencast/portal_screen_capture.hpp"
#include "app/platform/wayland/wayland_window_control.hpp"
#include "app/platform/wayland/wlr_permission_probe.hpp"
#include "app/platform/wayland/wlr_screen_capture.hpp"
#include "app/platform/wayland/wlr_virtual_input.hpp"

namespace zv::app::host {

std::optional<HostDesktopLayers> openWlrootsHostDesktop(const std::string& display) {
  auto input = platform::WlrVirtualInput::open(display);
  if (!input) return std::nullopt;
  HostDesktopLayers layers;
  layers.capture = std::make_shared<platform::WlrScreenCapture>(display);
  layers.input = std::move(*input);
  layers.windows = std::make_shared<platform::WaylandWindowControl>();
  layers.permissions = std::make_shared<platform::WlrPermissionProbe>(display);
  return layers;
}

std::optional<HostDesktopLayers> openGnomeHostDesktop() {
  // The casts tell where the cursor is; input answers with it.
  auto cursor = std::make_shared<platform::CastCursor>();
  auto input = platform::MutterInputInjection::open(cursor);
  if (!input) return std::nullopt;
  HostDesktopLayers layers;
  layers.capture = std::make_shared<platform::MutterScreenCapture>(cursor);
  layers.input = std::move(*input);
  layers.windows = std::make_shared<platform::WaylandWindowControl>();
  layers.permissions = std::make_shared<platform::MutterPermissionProbe>();
  return layers;
}

std::optional<HostDesktopLayers> openPortalHostDesktop(std::shared_ptr<platform::PortalGrants> grants) {
  auto cursor = std::make_shared<platform::CastCursor>();
  auto input = platform::PortalInputInjection::open(grants, cursor);
  if (!input) return std::nullopt;
  HostDesktopLayers layers;
  layers.capture = std::make_shared<platform::PortalScreenCapture>(grants, cursor);
  layers.input = std::move(*input);
  layers.windows = std::make_shared<platform::WaylandWindowControl>();
  layers.permissions = std::make_shared<platform::PortalPermissionProbe>(grants);
  return layers;
}

}  // namespace zv::app::host
