#pragma once
// The kind of desktop session the program runs in, as the session's environment says it: the login manager's
// XDG_SESSION_TYPE first, else a compositor's WAYLAND_DISPLAY, else X11. A Wayland session may also offer an X
// server (Xwayland, DISPLAY) that shows only the X applications' windows.
#include <functional>
#include <optional>
#include <string>

namespace zv::app::platform {

enum class DesktopSessionKind { X11, Wayland };

struct DesktopSession {
  DesktopSessionKind kind = DesktopSessionKind::X11;
  std::string waylandDisplay;  // the compositor's socket name or path; empty on X11
  std::string x11Display;      // ":N"; empty when there is no X server (on Wayland: no Xwayland)
  bool operator==(const DesktopSession&) const = default;
};

// env: a variable's value, none when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

DesktopSession detectDesktopSession(const EnvironmentLookup& env);
// The process's own environment.
DesktopSession currentDesktopSession();

}  // namespace zv::app::platform
