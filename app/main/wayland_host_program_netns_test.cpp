// The built program hosting a session on a Wayland desktop (GNOME's compositor headless, PipeWire and WirePlumber
// on the desktop's session bus, a window of ours in a known colour that logs its input), a second copy as the
// viewer; both windows on the test's X display, both programs in a network namespace of the test's own with the
// development server on loopback. The viewer's picture shows the window's colour, and its click and key reach the
// window.
#include <chrono>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "app/platform/testing/headless_gnome_test_support.hpp"
#include "app/platform/testing/wayland_test_window_test_support.hpp"
#include "app/main/program_namespace_test_support.hpp"
#include "app/main/program_test_support.hpp"

namespace zv::app::shell {
namespace {

using platform::testing::WaylandInput;
using testing::Desktop;
using testing::DesktopProgramItest;

constexpr std::uint32_t kWindowColour = 0x00ff00;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The walk's "canvas X Y W H".
std::optional<Rect> canvasOf(const std::string& walkLog) {
  const auto at = walkLog.find("canvas ");
  if (at == std::string::npos) return std::nullopt;
  std::istringstream line(walkLog.substr(at + 7));
  Rect r;
  if (!(line >> r.x >> r.y >> r.width >> r.height)) return std::nullopt;
  return r;
}

// 0xRRGGBB of one pixel of an X display's screen; none when it could not be read.
std::optional<std::uint32_t> pixelAt(const std::string& display, int x, int y) {
  const auto text = platform::testing::outputOf("import -display " + display + " -window root -crop 1x1+" +
                                                std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:- 2>/dev/null");
  // "0,0: (r,g,b)  #RRGGBB  srgb(...)" after a comment line.
  const auto pixel = text.find("0,0: ");
  const auto hash = pixel == std::string::npos ? pixel : text.find('#', pixel);
  if (hash == std::string::npos || hash + 7 > text.size() ||
      text.substr(hash + 1, 6).find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(text.substr(hash + 1, 6), nullptr, 16));
}

// The window's green after the encoder and the scaling.
bool greenish(std::uint32_t rgb) {
  const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xff), b = static_cast<int>(rgb & 0xff);
  return g > 180 && r < 80 && b < 80;
}

std::string describe(const std::vector<WaylandInput>& events) {
  std::string text;
  for (const auto& e : events)
    text += std::to_string(static_cast<int>(e.kind)) + ":" + std::to_string(e.code) + "@" + std::to_string(static_cast<int>(e.x)) +
            "," + std::to_string(static_cast<int>(e.y)) + " ";
  return text;
}

template <class Pred>
bool windowSees(const platform::testing::WaylandTestWindow& window, Pred pred, int limitMs = 60000) {
  return platform::testing::waitFor([&] {
    const auto all = window.events();
    return std::any_of(all.begin(), all.end(), pred);
  }, limitMs);
}

TEST_F(DesktopProgramItest, OnAWaylandDesktopTheViewerSeesTheCompositorsPictureAndItsInputReachesTheWindow) {
  testing::ProgramNamespace space(dir_, "zvwlh-");
  const std::string& ns = space.name();
  ASSERT_FALSE(ns.empty()) << space.problem();
  serverUrl_ = space.serverUrl();

  // The desktop: its session bus is both programs' (the accessibility bus on it); this process finds its PipeWire.
  platform::testing::HeadlessGnome gnome(1280, 800);
  ASSERT_FALSE(gnome.waylandSocket().empty()) << gnome.problem();
  makeDesktopOn(gnome.bus());
  ASSERT_TRUE(desktopReady(Desktop::noSecretService));
  platform::testing::WaylandTestWindow window(gnome.waylandSocket(), kWindowColour);
  ASSERT_TRUE(platform::testing::waitFor([&] { return window.shown(); }));

  configure();
  configure({}, "viewer");
  std::chrono::milliseconds mapped{};
  auto host = startOnDesktop(mapped, {}, ns,
                             {"XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=GNOME", "WAYLAND_DISPLAY=" + gnome.waylandSocket()});
  ASSERT_NE(mapped, std::chrono::milliseconds::max()) << log();
  auto viewer = startOnDesktop(mapped, "viewer", ns);
  ASSERT_NE(mapped, std::chrono::milliseconds::max()) << readLog("viewer.log");

  const auto walked = walk("wayland_host_walk.py", {std::to_string(host->pid()), std::to_string(viewer->pid())}, ns);
  ASSERT_FALSE(walked) << *walked << "\nviewer:\n" << readLog("viewer.log");
  const auto canvas = canvasOf(readLog("walk.log"));
  ASSERT_TRUE(canvas) << readLog("walk.log");
  // The host's window out of the way of the viewer's picture.
  std::system(("DISPLAY=" + xvfb_.display() + " xdotool search --pid " + std::to_string(host->pid()) +
               " windowminimize %@ >/dev/null 2>&1").c_str());
  const int cx = canvas->x + canvas->width / 2, cy = canvas->y + canvas->height / 2;
  std::optional<std::uint32_t> seen;
  EXPECT_TRUE(platform::testing::waitFor([&] {
    seen = pixelAt(xvfb_.display(), cx, cy);
    return seen && greenish(*seen);
  }, 120000)) << std::hex << seen.value_or(0) << "\nhost:\n" << log() << "\nviewer:\n" << readLog("viewer.log");

  const auto xdotool = [&](const std::string& args) {
    std::system(("DISPLAY=" + xvfb_.display() + " xdotool " + args + " >/dev/null 2>&1").c_str());
  };
  // As a user does: the pointer onto the picture, then the click (a press that comes with the pointer's first
  // arrival over the window is lost in the compositor, only its release arrives).
  xdotool("mousemove " + std::to_string(cx) + " " + std::to_string(cy));
  EXPECT_TRUE(windowSees(window, [](const WaylandInput& e) { return e.kind == WaylandInput::Motion; }))
      << describe(window.events()) << "\n" << log();
  xdotool("click 1");
  EXPECT_TRUE(windowSees(window, [](const WaylandInput& e) { return e.kind == WaylandInput::ButtonDown && e.code == 0x110; }))
      << describe(window.events()) << "\n" << log();
  // The compositor folds the first key it is sent into the keyboard's arrival: the key is pressed again until
  // one arrives as a key.
  EXPECT_TRUE(platform::testing::waitFor([&] {
    xdotool("key a");
    return windowSees(window, [](const WaylandInput& e) { return e.kind == WaylandInput::KeyDown && e.code == 30; }, 5000);
  }, 180000)) << log();

  EXPECT_TRUE(endsInOrder(*viewer, "viewer")) << readLog("viewer.log");
  EXPECT_TRUE(endsInOrder(*host)) << log();
}

}  // namespace
}  // namespace zv::app::shell
