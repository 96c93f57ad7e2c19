// Frames a second of full-motion capture at 1920x1080, asked for at 60 a second, through the host's three
// desktop backends in one run: the X server's (Xvfb, a window repainting its bars), a wlroots compositor's screen
// copy (sway headless, software renderer), GNOME's screen cast through PipeWire (mutter headless) and the desktop
// portal's screen cast on the same compositor (its dialog answered first), each with a client drawing a new
// picture as often as its server takes one. Also the time from a picture's capture
// stamp to its arrival at the handler (p50), which is the conversion's share of the capture-to-access-unit time.
// A driver of its own: each backend needs its own server process. Run as root (sway runs as nobody).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "app/platform/screen_capture/xcb_screen_capture.hpp"
#include "app/platform/testing/headless_gnome_test_support.hpp"
#include "app/platform/screencast/mutter_screen_capture.hpp"
#include "app/platform/screencast/portal_screen_capture.hpp"
#include "app/platform/testing/portal_dialogs_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"
#include "app/platform/testing/headless_sway_test_support.hpp"
#include "app/platform/testing/wayland_test_window_test_support.hpp"
#include "app/platform/wayland/wlr_screen_capture.hpp"
#include "app/support/uptime.hpp"

namespace zv::app {
namespace {

using namespace std::chrono_literals;
constexpr int kWidth = 1920, kHeight = 1080;
constexpr auto kWarmUp = 1s, kMeasured = 8s;

struct Figures {
  double fps = 0;
  double p50Ms = 0;
  std::string error;
};

Figures measure(platform::ScreenCapture& capture) {
  auto content = capture.shareableContent(false);
  if (!content || content->displays.empty()) return {0, 0, content ? "no display" : content.error()};
  std::mutex mutex;
  std::vector<std::pair<std::chrono::steady_clock::time_point, double>> frames;  // arrival, stamp-to-arrival ms
  platform::StreamHandlers handlers{[&](const platform::CapturedFrame& f) {
                                      if (f.status != platform::FrameStatus::Complete) return;
                                      const double ms = (support::uptimeMicros() - f.ptsUs) / 1000.0;
                                      std::lock_guard lock(mutex);
                                      frames.emplace_back(std::chrono::steady_clock::now(), ms);
                                    },
                                    {}};
  auto stream = capture.startStream(platform::DisplayFilter{content->displays[0].displayId, {}},
                                    {kWidth, kHeight, 60}, std::move(handlers));
  if (!stream) return {0, 0, stream.error()};
  const auto from = std::chrono::steady_clock::now() + kWarmUp;
  std::this_thread::sleep_for(kWarmUp + kMeasured);
  stream->reset();
  std::vector<double> delays;
  for (const auto& [at, ms] : frames)
    if (at >= from && at < from + kMeasured) delays.push_back(ms);
  Figures out;
  out.fps = delays.size() / std::chrono::duration<double>(kMeasured).count();
  if (!delays.empty()) {
    std::nth_element(delays.begin(), delays.begin() + delays.size() / 2, delays.end());
    out.p50Ms = delays[delays.size() / 2];
  }
  return out;
}

void print(const char* name, const Figures& f) {
  if (!f.error.empty()) {
    std::printf("%-40s  skipped: %s\n", name, f.error.c_str());
    return;
  }
  std::printf("%-40s  %6.1f fps   stamp-to-handler p50 %6.2f ms\n", name, f.fps, f.p50Ms);
}

Figures x11() {
  platform::testing::XvfbServer server(kWidth, kHeight);
  if (!server.ready()) return {0, 0, "Xvfb did not start"};
  platform::testing::PatternWindow window(server.display(), 0, 0, kWidth, kHeight, false);
  std::atomic<bool> stop{false};
  std::thread painter([&] {
    for (int shift = 0; !stop; ++shift) {
      window.paint(shift % 256);
      std::this_thread::sleep_for(8ms);  // about 120 pictures a second: more than the capture asks for
    }
  });
  platform::XcbScreenCapture capture(server.display());
  auto figures = measure(capture);
  stop = true;
  painter.join();
  return figures;
}

Figures wlroots() {
  platform::testing::HeadlessSway sway(kWidth, kHeight);
  if (sway.socket().empty()) return {0, 0, sway.problem()};
  platform::testing::WaylandTestWindow window(sway.socket(), 0x2060a0, true);
  platform::WlrScreenCapture capture(sway.socket());
  return measure(capture);
}

Figures gnome() {
  platform::testing::HeadlessGnome gnome(kWidth, kHeight);
  if (gnome.waylandSocket().empty()) return {0, 0, gnome.problem()};
  platform::testing::WaylandTestWindow window(gnome.waylandSocket(), 0x2060a0, true);
  platform::MutterScreenCapture capture;
  return measure(capture);
}

Figures portal() {
  platform::testing::HeadlessGnome gnome(kWidth, kHeight, true);
  if (gnome.waylandSocket().empty()) return {0, 0, gnome.problem()};
  platform::PortalScreenCapture capture(std::make_shared<platform::RunPortalGrants>());
  {
    // The dialog is answered over a desktop at rest; the moving picture comes after.
    platform::testing::WaylandTestWindow still(gnome.waylandSocket(), 0x2060a0);
    platform::testing::PortalDialogs dialogs(kWidth, kHeight);
    auto listing = std::async(std::launch::async, [&] { return capture.shareableContent(false); });
    if (!dialogs.shareMonitor()) return {0, 0, "the portal's dialog: " + dialogs.problem()};
    if (auto content = listing.get(); !content) return {0, 0, content.error()};
  }
  platform::testing::WaylandTestWindow window(gnome.waylandSocket(), 0x2060a0, true);
  return measure(capture);
}

}  // namespace
}  // namespace zv::app

int main() {
  using namespace zv::app;
  std::printf("full-motion capture at %dx%d, 60 fps asked, %lld s measured each\n", kWidth, kHeight,
              static_cast<long long>(kMeasured.count()));
  print("reference: X11 (XCB, MIT-SHM, XDamage)", x11());
  print("wlroots screen copy (sway, pixman)", wlroots());
  print("GNOME screen cast via PipeWire (mutter)", gnome());
  print("desktop portal screen cast (mutter)", portal());
  return 0;
}
