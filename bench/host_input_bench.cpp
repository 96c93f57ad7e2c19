// The host's input path on a real X server: pointer moves at 1,000 a second handed to the host controller (as the
// core's slot does) until the X client sees them, beside the same moves posted straight through XTest, measured
// in one run. Prints p50 and p99 of the latency from the call to the client's event.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/host/host_controller.hpp"
#include "app/platform/hevc_encoder/fake_hevc_encoder.hpp"
#include "app/platform/input_injection/xtest_input_injection.hpp"
#include "app/platform/screen_capture/fake_screen_capture.hpp"
#include "app/platform/testing/input_log_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::host {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMoves = 2000;
constexpr auto kGap = std::chrono::microseconds(1000);
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Sends kMoves moves to distinct x positions at kGap apart through send(i), and reads each one's arrival.
std::vector<double> latenciesMs(platform::testing::InputEventLog& log, const std::function<void(int)>& send,
                                int xOf(int)) {
  const std::size_t before = log.events().size();
  std::vector<std::int64_t> sent(kMoves);
  auto next = Clock::now();
  for (int i = 0; i < kMoves; ++i) {
    std::this_thread::sleep_until(next);
    next += kGap;
    sent[i] = nowNs();
    send(i);
  }
  platform::testing::waitFor([&] { return log.events().size() >= before + kMoves; }, 10000);
  std::vector<double> out;
  const auto events = log.events();
  int i = 0;
  for (std::size_t k = before; k < events.size() && i < kMoves; ++k) {
    if (events[k].kind != platform::testing::LoggedInput::Motion) continue;
    while (i < kMoves && xOf(i) != events[k].x) ++i;  // a merged move is skipped
    if (i == kMoves) break;
    out.push_back((events[k].receivedNs - sent[i]) / 1e6);
    ++i;
  }
  std::sort(out.begin(), out.end());
  return out;
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))];
}

int xOf(int i) { return 10 + (i % 1000); }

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
  parts.runWatchdogTimer = false;
  auto controller = HostController::create(nullptr, std::move(parts));
  controller->hostSessionDidStart(QStringLiteral("bench"), QStringLiteral("bench"), 30, 8000, false);
  controller->syncCapture([] {});

  std::vector<double> viaHost, direct;
  for (auto _ : state) {
    direct = latenciesMs(log, [&](int i) { (*reference)->moveTo({xOf(i), 100}); }, xOf);
    viaHost = latenciesMs(
        log,
        [&](int i) {
          // The normalised position of pixel x across the display.
          const auto nx = static_cast<std::uint16_t>((xOf(i) * 65535 + kWidth / 2) / kWidth);
          controller->injectAbsolutePointer(nx, static_cast<std::uint16_t>(100 * 65535 / kHeight));
        },
        xOf);
  }
  state.counters["host_p50_ms"] = percentile(viaHost, 0.5);
  state.counters["host_p99_ms"] = percentile(viaHost, 0.99);
  state.counters["xtest_p50_ms"] = percentile(direct, 0.5);
  state.counters["xtest_p99_ms"] = percentile(direct, 0.99);
  state.counters["host_seen"] = static_cast<double>(viaHost.size());
  state.counters["xtest_seen"] = static_cast<double>(direct.size());
  std::printf("pointer move to X client at 1000/s: host path p50 %.3f ms p99 %.3f ms (%zu seen) | XTest alone p50 "
              "%.3f ms p99 %.3f ms (%zu seen)\n",
              percentile(viaHost, 0.5), percentile(viaHost, 0.99), viaHost.size(), percentile(direct, 0.5),
              percentile(direct, 0.99), direct.size());
}
BENCHMARK(BM_PointerMoveToXClient)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zv::app::host
