// The host's backend chosen from the session, against real desktops: an X server on an X11 session, a wlroots
// compositor on a Wayland session, GNOME's compositor where its portal keeps no input grant, Xwayland's X server
// when the compositor offers no route, and nothing at all.
#include "app/main/host_desktop.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "app/platform/screen_capture/xcb_screen_capture.hpp"
#include "app/platform/screencast/mutter_screen_capture.hpp"
#include "app/platform/testing/headless_gnome_test_support.hpp"
#include "app/platform/testing/headless_sway_test_support.hpp"
#include "app/platform/testing/private_bus_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"
#include "app/platform/wayland/wlr_screen_capture.hpp"
#include "app/platform/wayland/wlr_virtual_input.hpp"
#include "app/shell/shell_texts.hpp"

namespace zv::app::shell {
namespace {

using platform::DesktopSession;
using platform::DesktopSessionKind;

const auto kGrants = std::make_shared<platform::RunPortalGrants>();

std::expected<host::HostDesktopLayers, std::string> openFor(const DesktopSession& session,
                                                        const std::function<void(const QString&)>& warn) {
  return openHostDesktop(hostRoute(session), session, kGrants, warn);
}

struct Notices {
  std::vector<QString> texts;
  std::function<void(const QString&)> sink() {
    return [this](const QString& t) { texts.push_back(t); };
  }
};

TEST(HostDesktop, EachSessionGetsItsRoute) {
  // A session bus with nothing on it: no GNOME compositor answers there.
  platform::testing::PrivateBus bus("session");
  ASSERT_FALSE(bus.address().empty());
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  platform::testing::XvfbServer x(640, 480);
  ASSERT_TRUE(x.ready());
  platform::testing::HeadlessSway sway(640, 480);
  ASSERT_FALSE(sway.socket().empty()) << sway.problem();

  {
    Notices notices;
    auto layers = openFor({DesktopSessionKind::X11, "", x.display()}, notices.sink());
    ASSERT_TRUE(layers) << layers.error();
    EXPECT_TRUE(dynamic_cast<platform::XcbScreenCapture*>(layers->capture.get()));
    EXPECT_TRUE(layers->input && layers->workspace && layers->permissions);
  }
  {
    // The compositor's own protocols win over Xwayland.
    Notices notices;
    auto layers = openFor({DesktopSessionKind::Wayland, sway.socket(), x.display()}, notices.sink());
    ASSERT_TRUE(layers) << layers.error();
    EXPECT_TRUE(dynamic_cast<platform::WlrScreenCapture*>(layers->capture.get()));
    EXPECT_TRUE(dynamic_cast<platform::WlrVirtualInput*>(layers->input.get()));
    EXPECT_FALSE(layers->shield);
    EXPECT_FALSE(layers->windows->windows(false));
    EXPECT_TRUE(layers->permissions->screenCaptureGranted());
    EXPECT_TRUE(notices.texts.empty());
  }
  {
    // No compositor there (and no GNOME on this bus): Xwayland, said once.
    Notices notices;
    auto layers = openFor({DesktopSessionKind::Wayland, "/nonexistent/wayland-9", x.display()}, notices.sink());
    ASSERT_TRUE(layers) << layers.error();
    EXPECT_TRUE(dynamic_cast<platform::XcbScreenCapture*>(layers->capture.get()));
    EXPECT_EQ(notices.texts, std::vector<QString>{texts::waylandFallsBackToXwayland()});
  }
  {
    Notices notices;
    EXPECT_FALSE(openFor({DesktopSessionKind::Wayland, "/nonexistent/wayland-9", ""}, notices.sink()));
  }
}

TEST(HostDesktop, GnomeWithAPortalThatAsksAtEverySessionTakesTheCompositorsOwnRoute) {
  platform::testing::HeadlessGnome gnome(640, 480, true);
  ASSERT_FALSE(gnome.waylandSocket().empty()) << gnome.problem();
  const DesktopSession session{DesktopSessionKind::Wayland, gnome.waylandSocket(), ""};
  EXPECT_EQ(hostRoute(session), HostRoute::gnomeCompositor);
  Notices notices;
  auto layers = openFor(session, notices.sink());
  ASSERT_TRUE(layers) << layers.error();
  EXPECT_TRUE(dynamic_cast<platform::MutterScreenCapture*>(layers->capture.get()));
  EXPECT_FALSE(layers->shield);
  EXPECT_TRUE(notices.texts.empty());
}

}  // namespace
}  // namespace zv::app::shell
