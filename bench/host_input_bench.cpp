// The host's input path on a real X server: pointer moves at 1,000 a second handed to the host controller (as the
// core's slot does) until the X client sees them, beside the same moves posted straight through XTest, measured
// in one run. Prints p50 and p99 of the latency from the call to the client's event.
#include <benchmark/benchmark.h>

#include "app/host/host_controller.hpp"
#include "app/platform/hevc_encoder/fake_hevc_encoder.hpp"
#include "app/platform/input_injection/xtest_input_injection.hpp"
#include "app/platform/screen_capture/fake_screen_capture.hpp"
#include "app/platform/workspace/xcb_window_control.hpp"
#include "app/platform/testing/input_log_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"
#include "bench/pointer_move_latency.hpp"

namespace zv::app::host {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

bool waitUntil(const std::function<bool()>& pred) { return platform::testing::waitFor(pred, 10000); }

void BM_PointerMoveToXClient(benchmark::State& state) {
  platform::testing::XvfbServer server(kWidth, kHeight);
  if (!server.ready()) return state.SkipWithError("Xvfb did not start");
  platform::testing::InputEventLog log(server.display(), 0, 0, kWidth, kHeight);
  auto reference = platform::XTestInputInjection::open(server.display());
  auto ours = platform::XTestInputInjection::open(server.display());
  if (!log.ready() || !reference || !ours) return state.SkipWithError("no X client or XTest");

  auto capture = std::make_shared<platform::FakeScreenCapture>();
  platform::ShareableContent content;
  content.displays = {{1, {0, 0, kWidth, kHeight}, "screen", true}};
  capture->setContent(content);
  HostControllerParts parts;
  parts.capture = capture;
  parts.encoderBackend = std::make_shared<platform::FakeHevcEncoderBackend>();
  parts.input = std::shared_ptr<platform::InputInjection>(std::move(*ours));
  auto windows = platform::XcbWindowControl::open(server.display());
  if (!windows) return state.SkipWithError("no X window control");
  parts.windows = std::shared_ptr<platform::WindowControl>(std::move(*windows));
  parts.runWatchdogTimer = false;
  auto controller = HostController::create(nullptr, std::move(parts));
  controller->hostSessionDidStart(QStringLiteral("bench"), QStringLiteral("bench"), 30, 8000, false);
  controller->syncCapture([] {});

  std::vector<double> viaHost, direct;
  for (auto _ : state) {
    direct = bench::pointerMoveLatenciesMs(log, [&](int x) { (*reference)->moveTo({x, 100}); }, waitUntil);
    viaHost = bench::pointerMoveLatenciesMs(
        log,
        [&](int x) {
          controller->injectAbsolutePointer(bench::normalisedAcross(x, kWidth), bench::normalisedAcross(100, kHeight));
        },
        waitUntil);
  }
  bench::reportPointerPaths(state, {{"host", "host path", viaHost}, {"xtest", "XTest alone", direct}});
}
BENCHMARK(BM_PointerMoveToXClient)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zv::app::host
