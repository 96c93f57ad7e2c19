#include "app/main/host_desktop.hpp"

#include "app/host/wayland_host_desktops.hpp"
#include "app/host/x11_host_desktop.hpp"
#include "app/platform/permissions/x11_permission_probe.hpp"
#include "app/platform/screencast/mutter_permission_probe.hpp"
#include "app/platform/screencast/portal_permissions.hpp"
#include "app/platform/screencast/portal_session.hpp"
#include "app/platform/wayland/wayland_connection.hpp"
#include "app/platform/wayland/wlr_permission_probe.hpp"
#include "app/platform/wayland/wlr_screen_capture.hpp"
#include "app/platform/wayland/wlr_virtual_input.hpp"
#include "app/shell/shell_texts.hpp"

namespace zv::app::shell {
namespace {

std::expected<host::HostDesktopLayers, std::string> x11Desktop(const std::string& display,
                                                              const std::function<void(const QString&)>& warn) {
  std::string shieldProblem;
  auto layers = host::openX11HostDesktop(display, &shieldProblem);
  if (layers && !layers->shield) warn(texts::privacyShieldUnavailable(QString::fromStdString(shieldProblem)));
  return layers;
}

}  // namespace

HostRoute chooseHostRoute(platform::DesktopSessionKind kind, const WaylandOffers& o) {
  if (kind == platform::DesktopSessionKind::X11) return HostRoute::x11;
  if (o.wlrootsProtocols) return HostRoute::wlroots;
  // A host is mostly used with nobody at it: the portal where it keeps its grants, GNOME's own interfaces where
  // it would ask at every session.
  if (o.portalScreenCast && o.portalKeepsInputGrant) return HostRoute::portal;
  if (o.gnomeCompositor) return HostRoute::gnomeCompositor;
  if (o.portalScreenCast) return HostRoute::portal;
  if (o.xwayland) return HostRoute::xwayland;
  return HostRoute::none;
}

HostRoute hostRoute(const platform::DesktopSession& session) {
  if (session.kind == platform::DesktopSessionKind::X11) return HostRoute::x11;
  WaylandOffers offers;
  if (auto c = platform::WaylandConnection::open(session.waylandDisplay))
    offers.wlrootsProtocols = platform::WlrScreenCapture::offeredBy(**c) && platform::WlrVirtualInput::offeredBy(**c);
  if (const auto portal = platform::portalOffer()) {
    offers.portalScreenCast = portal->screenCastVersion > 0;
    offers.portalKeepsInputGrant = portal->remoteDesktopPersists() && portal->keyboardAndPointer;
  }
  offers.gnomeCompositor = platform::mutterOffersScreenCast();
  offers.xwayland = !session.x11Display.empty();
  return chooseHostRoute(session.kind, offers);
}

QString hostRouteNote(HostRoute route) {
  switch (route) {
    case HostRoute::wlroots: return texts::routeWlroots();
    case HostRoute::gnomeCompositor: return texts::routeGnomeCompositor();
    case HostRoute::portal: {
      const auto offer = platform::portalOffer();
      return offer && offer->remoteDesktopPersists() ? texts::routePortalKeepsGrants() : texts::routePortalAsksForInput();
    }
    case HostRoute::xwayland: return texts::waylandFallsBackToXwayland();
    case HostRoute::x11:
    case HostRoute::none: return {};
  }
  return {};
}

std::unique_ptr<platform::PermissionProbe> desktopPermissionProbe(HostRoute route,
                                                                  const platform::DesktopSession& session,
                                                                  std::shared_ptr<platform::PortalGrants> grants) {
  switch (route) {
    case HostRoute::wlroots: return std::make_unique<platform::WlrPermissionProbe>(session.waylandDisplay);
    case HostRoute::gnomeCompositor: return std::make_unique<platform::MutterPermissionProbe>();
    case HostRoute::portal: return std::make_unique<platform::PortalPermissionProbe>(std::move(grants));
    default: return std::make_unique<platform::X11PermissionProbe>(session.x11Display);
  }
}

std::unique_ptr<platform::PermissionHelp> desktopPermissionHelp(HostRoute route,
                                                                std::shared_ptr<platform::PortalGrants> grants,
                                                                std::unique_ptr<platform::PermissionHelp> pages) {
  if (route != HostRoute::portal) return pages;
  return std::make_unique<platform::PortalPermissionHelp>(std::move(grants), std::move(pages));
}

std::expected<host::HostDesktopLayers, std::string> openHostDesktop(HostRoute route,
                                                                   const platform::DesktopSession& session,
                                                                   std::shared_ptr<platform::PortalGrants> grants,
                                                                   const std::function<void(const QString&)>& warn) {
  std::optional<host::HostDesktopLayers> layers;
  switch (route) {
    case HostRoute::x11: return x11Desktop(session.x11Display, warn);
    case HostRoute::wlroots: layers = host::openWlrootsHostDesktop(session.waylandDisplay); break;
    case HostRoute::gnomeCompositor: layers = host::openGnomeHostDesktop(); break;
    case HostRoute::portal: layers = host::openPortalHostDesktop(std::move(grants)); break;
    case HostRoute::xwayland:
    case HostRoute::none: break;
  }
  if (layers) return std::move(*layers);
  if (session.x11Display.empty())
    return std::unexpected("the Wayland session offers no way to capture the screen and no Xwayland");
  warn(texts::waylandFallsBackToXwayland());
  return x11Desktop(session.x11Display, warn);
}

}  // namespace zv::app::shell
