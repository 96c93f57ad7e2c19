#include "app/host/x11_host_desktop.hpp"

#include "app/platform/input_injection/x11_desktop_activity.hpp"
#include "app/platform/input_injection/xtest_input_injection.hpp"
#include "app/platform/permissions/x11_permission_probe.hpp"
#include "app/platform/privacy_shield/xcb_shield_windows.hpp"
#include "app/platform/screen_capture/xcb_screen_capture.hpp"
#include "app/platform/workspace/xcb_window_control.hpp"
#include "app/platform/workspace/xcb_workspace_monitor.hpp"

namespace zv::app::host {

std::expected<HostDesktopLayers, std::string> openX11HostDesktop(const std::string& display,
                                                                std::string* shieldProblem) {
  auto input = platform::XTestInputInjection::open(display);
  if (!input) return std::unexpected("cannot take input on the X display: " + input.error());
  auto workspace = platform::XcbWorkspaceMonitor::open(display);
  if (!workspace) return std::unexpected("cannot follow the X display's windows: " + workspace.error());
  auto windows = platform::XcbWindowControl::open(display);
  if (!windows) return std::unexpected("cannot move the X display's windows: " + windows.error());
  HostDesktopLayers layers;
  layers.capture = std::make_shared<platform::XcbScreenCapture>(display);
  layers.input = std::move(*input);
  layers.workspace = std::move(*workspace);
  layers.windows = std::move(*windows);
  if (auto shield = platform::XcbShieldWindows::open(display)) {
    layers.shield = std::move(*shield);
  } else if (shieldProblem) {
    *shieldProblem = shield.error();
  }
  if (auto activity = platform::X11DesktopActivity::open(display)) layers.activity = std::move(*activity);
  layers.permissions = std::make_shared<platform::X11PermissionProbe>(display);
  return layers;
}

}  // namespace zv::app::host
