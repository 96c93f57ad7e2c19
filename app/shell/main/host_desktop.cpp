#include "app/shell/main/host_desktop.hpp"

#include "app/platform/input_injection/x11_desktop_activity.hpp"
#include "app/platform/input_injection/xtest_input_injection.hpp"
#include "app/platform/permissions/x11_permission_probe.hpp"
#include "app/platform/privacy_shield/xcb_shield_windows.hpp"
#include "app/platform/screen_capture/xcb_screen_capture.hpp"
#include "app/platform/workspace/xcb_window_control.hpp"
#include "app/platform/screencast/mutter_input_injection.hpp"
#include "app/platform/screencast/mutter_permission_probe.hpp"
#include "app/platform/screencast/mutter_screen_capture.hpp"
#include "app/platform/wayland/wayland_connection.hpp"
#include "app/platform/wayland/wayland_window_control.hpp"
#include "app/platform/wayland/wlr_permission_probe.hpp"
#include "app/platform/wayland/wlr_screen_capture.hpp"
#include "app/platform/wayland/wlr_virtual_input.hpp"
#include "app/platform/workspace/xcb_workspace_monitor.hpp"
#include "app/shell/shell_texts.hpp"

namespace zv::app::shell {

std::expected<host::HostDesktopLayers, std::string> openX11HostDesktop(const std::string& display,
                                                                      const std::function<void(const QString&)>& warn) {
  auto input = platform::XTestInputInjection::open(display);
  if (!input) return std::unexpected("cannot take input on the X display: " + input.error());
  auto workspace = platform::XcbWorkspaceMonitor::open(display);
  if (!workspace) return std::unexpected("cannot follow the X display's windows: " + workspace.error());
  auto windows = platform::XcbWindowControl::open(display);
  if (!windows) return std::unexpected("cannot move the X display's windows: " + windows.error());
  host::HostDesktopLayers layers;
  layers.capture = std::make_shared<platform::XcbScreenCapture>(display);
  layers.input = std::move(*input);
  layers.workspace = std::move(*workspace);
  layers.windows = std::move(*windows);
  if (auto shield = platform::XcbShieldWindows::open(display)) {
    layers.shield = std::move(*shield);
  } else {
    warn(texts::privacyShieldUnavailable(QString::fromStdString(shield.error())));
  }
  if (auto activity = platform::X11DesktopActivity::open(display)) layers.activity = std::move(*activity);
  layers.permissions = std::make_shared<platform::X11PermissionProbe>(display);
  return layers;
}

std::optional<host::HostDesktopLayers> openWlrootsHostDesktop(const std::string& display) {
  {
    auto probe = platform::WaylandConnection::open(display);
    if (!probe || !platform::WlrScreenCapture::offeredBy(**probe) || !platform::WlrVirtualInput::offeredBy(**probe))
      return std::nullopt;
  }
  auto input = platform::WlrVirtualInput::open(display);
  if (!input) return std::nullopt;
  host::HostDesktopLayers layers;
  layers.capture = std::make_shared<platform::WlrScreenCapture>(display);
  layers.input = std::move(*input);
  // Nobody but the compositor sees its windows, follows its focus or covers its screens.
  layers.windows = std::make_shared<platform::WaylandWindowControl>();
  layers.permissions = std::make_shared<platform::WlrPermissionProbe>(display);
  return layers;
}

std::optional<host::HostDesktopLayers> openGnomeHostDesktop() {
  if (!platform::mutterOffersScreenCast()) return std::nullopt;
  // The casts tell where the cursor is; input answers with it.
  auto cursor = std::make_shared<platform::CastCursor>();
  auto input = platform::MutterInputInjection::open(cursor);
  if (!input) return std::nullopt;
  host::HostDesktopLayers layers;
  layers.capture = std::make_shared<platform::MutterScreenCapture>(cursor);
  layers.input = std::move(*input);
  layers.windows = std::make_shared<platform::WaylandWindowControl>();
  layers.permissions = std::make_shared<platform::MutterPermissionProbe>();
  return layers;
}

std::unique_ptr<platform::PermissionProbe> desktopPermissionProbe(const platform::DesktopSession& session) {
  if (session.kind == platform::DesktopSessionKind::Wayland) {
    auto probe = platform::WaylandConnection::open(session.waylandDisplay);
    if (probe && platform::WlrScreenCapture::offeredBy(**probe) && platform::WlrVirtualInput::offeredBy(**probe))
      return std::make_unique<platform::WlrPermissionProbe>(session.waylandDisplay);
    if (platform::mutterOffersScreenCast()) return std::make_unique<platform::MutterPermissionProbe>();
  }
  return std::make_unique<platform::X11PermissionProbe>(session.x11Display);
}

std::expected<host::HostDesktopLayers, std::string> openHostDesktop(const platform::DesktopSession& session,
                                                                   const std::function<void(const QString&)>& warn) {
  if (session.kind == platform::DesktopSessionKind::X11) return openX11HostDesktop(session.x11Display, warn);
  if (auto wlroots = openWlrootsHostDesktop(session.waylandDisplay)) return std::move(*wlroots);
  if (auto gnome = openGnomeHostDesktop()) return std::move(*gnome);
  if (session.x11Display.empty())
    return std::unexpected("the Wayland session offers no way to capture the screen and no Xwayland");
  warn(texts::waylandFallsBackToXwayland());
  return openX11HostDesktop(session.x11Display, warn);
}

}  // namespace zv::app::shell
