// The capture of a 1080p display composed without the privacy shield's window (Composite and Render over 10 and
// 50 top-level windows) beside the plain read of the same display, in one run, on Xvfb.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/platform/screen_capture/xcb_grabber.hpp"
#include "app/platform/screen_capture/xcb_screen_capture.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app {
namespace {

using platform::testing::PatternWindow;

struct Desktop {
  platform::testing::XvfbServer server{1920, 1080};
  std::vector<std::unique_ptr<PatternWindow>> windows;
  std::unique_ptr<PatternWindow> shield;

  explicit Desktop(int count) {
    if (!server.ready()) return;
    for (int i = 0; i < count; ++i) {
      windows.push_back(std::make_unique<PatternWindow>(server.display(), (i * 37) % 1400, (i * 53) % 700, 520, 380,
                                                        false));
    }
    shield = std::make_unique<PatternWindow>(server.display(), 0, 0, 1920, 1080, false);
  }
};

void grabLoop(benchmark::State& state, bool composed) {
  Desktop desktop(static_cast<int>(state.range(0)));
  if (!desktop.server.ready()) return state.SkipWithError("Xvfb did not start");
  std::vector<std::uint32_t> leftOut;
  if (composed) leftOut.push_back(desktop.shield->id());
  platform::XcbScreenCapture capture(desktop.server.display());
  auto content = capture.shareableContent(false);
  if (!content || content->displays.empty()) return state.SkipWithError("no display");
  auto grabber =
      platform::XcbGrabber::open(desktop.server.display(), platform::DisplayFilter{content->displays[0].displayId, leftOut});
  if (!grabber) return state.SkipWithError(grabber.error().c_str());
  int shift = 0;
  for (auto _ : state) {
    // Every frame differs, as a live desktop's would.
    desktop.windows.front()->paint(++shift % 64);
    auto grabbed = (*grabber)->grab();
    if (!grabbed) return state.SkipWithError(grabbed.error().c_str());
    benchmark::DoNotOptimize(grabbed);
  }
  state.counters["windows"] = static_cast<double>(state.range(0));
}

void BM_DisplayCapture(benchmark::State& state) { grabLoop(state, false); }
void BM_ComposedCapture(benchmark::State& state) { grabLoop(state, true); }

BENCHMARK(BM_DisplayCapture)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComposedCapture)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zv::app
