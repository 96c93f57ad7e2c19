#include <gtest/gtest.h>

#include "app/main/host_desktop.hpp"

namespace zv::app::shell {
namespace {

using platform::DesktopSessionKind;

TEST(HostRoute, TheSessionsOffersChooseTheRoute) {
  struct Case {
    DesktopSessionKind kind;
    WaylandOffers offers;
    HostRoute route;
  };
  const WaylandOffers everything{true, true, true, true, true};
  const Case cases[] = {
      {DesktopSessionKind::X11, everything, HostRoute::x11},
      {DesktopSessionKind::Wayland, everything, HostRoute::wlroots},
      // A portal that keeps its grants wins over GNOME's own interfaces...
      {DesktopSessionKind::Wayland, {false, true, true, true, true}, HostRoute::portal},
      // ...one that would ask at every session does not.
      {DesktopSessionKind::Wayland, {false, true, false, true, true}, HostRoute::gnomeCompositor},
      {DesktopSessionKind::Wayland, {false, true, false, false, true}, HostRoute::portal},
      {DesktopSessionKind::Wayland, {false, false, false, true, false}, HostRoute::gnomeCompositor},
      {DesktopSessionKind::Wayland, {false, false, false, false, true}, HostRoute::xwayland},
      {DesktopSessionKind::Wayland, {}, HostRoute::none},
  };
  for (const auto& c : cases) EXPECT_EQ(chooseHostRoute(c.kind, c.offers), c.route) << int(c.route);
}

}  // namespace
}  // namespace zv::app::shell
