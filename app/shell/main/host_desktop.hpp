#pragma once
// The desktop layers the host works through, chosen from the session at start-up: on an X11 session the X
// server's own (XCB capture, XTest input, EWMH windows); on a Wayland session a wlroots compositor's own
// protocols, else GNOME's compositor's own interfaces, and Xwayland's X server when neither is there (said in the
// log: it shows and controls only X applications).
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>

#include "app/host/host_service.hpp"
#include "app/platform/desktop_session/desktop_session.hpp"

namespace zv::app::shell {

// What the permission gate asks: the probe of the route the host takes on this session.
std::unique_ptr<platform::PermissionProbe> desktopPermissionProbe(const platform::DesktopSession& session);

// warn: notices for the debug log (a fallback, a layer that is missing).
std::expected<host::HostDesktopLayers, std::string> openHostDesktop(const platform::DesktopSession& session,
                                                                   const std::function<void(const QString&)>& warn);

// A wlroots compositor's own routes (screen copy, virtual pointer and keyboard) on the compositor's socket; none
// when it does not offer them.
std::optional<host::HostDesktopLayers> openWlrootsHostDesktop(const std::string& display);

// GNOME's compositor's own screen-cast and remote-desktop interfaces (they ask nobody: the host's switches are
// the user's consent); none when the session bus does not offer them.
std::optional<host::HostDesktopLayers> openGnomeHostDesktop();

// The X server's layers on display (":N"; empty: $DISPLAY).
std::expected<host::HostDesktopLayers, std::string> openX11HostDesktop(const std::string& display,
                                                                      const std::function<void(const QString&)>& warn);

}  // namespace zv::app::shell
