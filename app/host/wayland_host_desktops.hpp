#pragma once
// The layers the host works through on a Wayland session, one set a road: a wlroots compositor's own protocols
// (screen copy, virtual pointer and keyboard), GNOME's compositor's own screen-cast and remote-desktop interfaces,
// and the desktop portal's. Nobody but the compositor sees its windows, follows its focus or covers its screens:
// no workspace, no shield, a window layer that answers none. Each is none when its road is not there.
#include <memory>
#include <optional>
#include <string>

#include "app/host/host_service.hpp"
#include "app/platform/screencast/portal_grants.hpp"

namespace zv::app::host {

// display: the compositor's socket (empty: $WAYLAND_DISPLAY).
std::optional<HostDesktopLayers> openWlrootsHostDesktop(const std::string& display);
std::optional<HostDesktopLayers> openGnomeHostDesktop();
// grants: where the portal's grants are kept.
std::optional<HostDesktopLayers> openPortalHostDesktop(std::shared_ptr<platform::PortalGrants> grants);

}  // namespace zv::app::host
