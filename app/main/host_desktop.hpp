#pragma once
// The desktop layers the host works through, chosen from the session at start-up: on an X11 session the X
// server's own (XCB capture, XTest input, EWMH windows); on a Wayland session a wlroots compositor's own
// protocols; else the desktop portal where it keeps a remote-desktop grant; else GNOME's compositor's own
// interfaces (which ask nobody: the host's switches are the user's consent); else the portal, which asks at
// each session for input; and Xwayland's X server when none is there (said in the log: it shows and controls
// only X applications).
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>

#include "app/host/host_service.hpp"
#include "app/platform/desktop_session/desktop_session.hpp"
#include "app/platform/permissions/permission_help.hpp"
#include "app/platform/screencast/portal_grants.hpp"

namespace zv::app::shell {

enum class HostRoute { x11, wlroots, portal, gnomeCompositor, xwayland, none };

// What a Wayland session's desktop offers, as the routes need it.
struct WaylandOffers {
  bool wlrootsProtocols = false;       // screen copy, virtual pointer and keyboard
  bool portalScreenCast = false;
  bool portalKeepsInputGrant = false;  // the portal's remote desktop, version 2 and later
  bool gnomeCompositor = false;        // GNOME's compositor's own screen-cast and remote-desktop interfaces
  bool xwayland = false;
};
HostRoute chooseHostRoute(platform::DesktopSessionKind kind, const WaylandOffers& offers);
// Asks the session's desktop.
HostRoute hostRoute(const platform::DesktopSession& session);

// What the permission gate asks, and where its requests go: the route's own.
std::unique_ptr<platform::PermissionProbe> desktopPermissionProbe(HostRoute route,
                                                                  const platform::DesktopSession& session,
                                                                  std::shared_ptr<platform::PortalGrants> grants);
std::unique_ptr<platform::PermissionHelp> desktopPermissionHelp(HostRoute route,
                                                                std::shared_ptr<platform::PortalGrants> grants,
                                                                std::unique_ptr<platform::PermissionHelp> pages);

// What the permission gate says of the route (a Wayland session's); empty for the X server's.
QString hostRouteNote(HostRoute route);

// grants: where the portal's grants are kept; warn: notices for the debug log (a fallback, a layer that is
// missing).
std::expected<host::HostDesktopLayers, std::string> openHostDesktop(HostRoute route,
                                                                   const platform::DesktopSession& session,
                                                                   std::shared_ptr<platform::PortalGrants> grants,
                                                                   const std::function<void(const QString&)>& warn);

}  // namespace zv::app::shell
