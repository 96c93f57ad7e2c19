#include "app/platform/desktop_session/desktop_session.hpp"

#include <cstdlib>

namespace zv::app::platform {

DesktopSession detectDesktopSession(const EnvironmentLookup& env) {
  const auto value = [&](const char* name) { return env(name).value_or(std::string()); };
  DesktopSession session;
  session.x11Display = value("DISPLAY");
  const std::string type = value("XDG_SESSION_TYPE");
  std::string wayland = value("WAYLAND_DISPLAY");
  // The login manager's word holds: an X session may run a nested compositor that sets WAYLAND_DISPLAY.
  const bool isWayland = type == "wayland" || (type != "x11" && !wayland.empty());
  if (!isWayland) return session;
  session.kind = DesktopSessionKind::Wayland;
  // A compositor without WAYLAND_DISPLAY listens on its default socket.
  session.waylandDisplay = wayland.empty() ? "wayland-0" : std::move(wayland);
  return session;
}

DesktopSession currentDesktopSession() {
  return detectDesktopSession([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  });
}

}  // namespace zv::app::platform
