#include "app/platform/desktop_session/desktop_session.hpp"

#include <map>

#include <gtest/gtest.h>

namespace zv::app::platform {
namespace {

using Env = std::map<std::string, std::string>;

DesktopSession detect(const Env& env) {
  return detectDesktopSession([&](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

TEST(DesktopSession, KindFromTheSessionEnvironment) {
  using K = DesktopSessionKind;
  const struct {
    Env env;
    DesktopSession want;
  } cases[] = {
      {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, {K::X11, "", ":0"}},
      // An X session with a nested compositor stays X11.
      {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-1"}}, {K::X11, "", ":0"}},
      {{{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-1"}}, {K::Wayland, "wayland-1", ""}},
      // Xwayland beside the compositor.
      {{{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}},
       {K::Wayland, "wayland-0", ":1"}},
      // The login manager says Wayland but the variable is missing: the compositor's default socket.
      {{{"XDG_SESSION_TYPE", "wayland"}}, {K::Wayland, "wayland-0", ""}},
      // No session type (a terminal started by hand): the compositor's variable decides.
      {{{"WAYLAND_DISPLAY", "/run/user/1000/wayland-2"}}, {K::Wayland, "/run/user/1000/wayland-2", ""}},
      {{{"XDG_SESSION_TYPE", "tty"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {K::Wayland, "wayland-0", ""}},
      {{{"DISPLAY", ":5"}}, {K::X11, "", ":5"}},
      {{}, {K::X11, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.env));
    EXPECT_EQ(detect(c.env), c.want);
  }
}

}  // namespace
}  // namespace zv::app::platform
