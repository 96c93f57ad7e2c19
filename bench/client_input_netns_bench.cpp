// The viewer's input end to end: pointer moves at 1,000 a second through the client service's input call (what
// the client view calls, straight into the core's C interface) until an X client on the host's desktop sees them,
// between a client service and a host service on Xvfb, each with its node in a network namespace of its own and
// signed in to the development server in a third. Beside it, in the same session, the same moves handed to the
// host controller as the core's slot does (the host's part alone), and posted straight through XTest on the
// host's display (the floor any path stands on). Prints p50 and p99 of each. Needs root, Xvfb and pulseaudio.
#include <benchmark/benchmark.h>

#include "app/host/host_lab_test_support.hpp"
#include "app/platform/input_injection/xtest_input_injection.hpp"
#include "app/platform/testing/input_log_test_support.hpp"
#include "bench/pointer_move_latency.hpp"

namespace {

using namespace std::chrono_literals;
using zv::app::host::testing::HostClientLab;
using zv::app::support::testing::eventually;
using zv::bench::normalisedAcross;

constexpr int kY = 100;

// The services' posts run on this thread meanwhile.
bool waitUntil(const std::function<bool()>& pred) { return eventually(pred, 10s); }

void BM_ClientPointerMoveToHostXClient(benchmark::State& state) {
  HostClientLab lab;
  if (const auto failure = lab.start(); !failure.empty()) return state.SkipWithError(failure.c_str());
  // Over the lab's colour bars, so that every move lands in the logging window.
  zv::app::platform::testing::InputEventLog log(lab.desktop.display(), 0, 0, HostClientLab::kWidth,
                                               HostClientLab::kHeight);
  auto reference = zv::app::platform::XTestInputInjection::open(lab.desktop.display());
  if (!log.ready() || !reference) return state.SkipWithError("no logging X client or XTest");
  auto& client = *lab.client->service;
  auto& controller = lab.hostService->controller();
  const auto viaClient = [&](int x) {
    client.sendMouseNorm(normalisedAcross(x, HostClientLab::kWidth) / 65535.0,
                         normalisedAcross(kY, HostClientLab::kHeight) / 65535.0);
  };

  client.connectToDevice(*lab.hostAsListed, 1, 60, false);
  if (!eventually([&] { return lab.pictures->count() > 0; }, 60s)) {
    return state.SkipWithError("no picture reached the client");
  }
  // The first move through a fresh session, untimed: the path is open once it arrives.
  viaClient(5);
  if (!eventually([&] {
        const auto events = log.events();
        return !events.empty() && events.back().x == 5;
      })) {
    return state.SkipWithError("no move through the session reached the X client");
  }

  std::vector<double> endToEnd, hostAlone, direct;
  for (auto _ : state) {
    direct = zv::bench::pointerMoveLatenciesMs(log, [&](int x) { (*reference)->moveTo({x, kY}); }, waitUntil);
    endToEnd = zv::bench::pointerMoveLatenciesMs(log, viaClient, waitUntil);
    hostAlone = zv::bench::pointerMoveLatenciesMs(
        log,
        [&](int x) {
          controller.injectAbsolutePointer(normalisedAcross(x, HostClientLab::kWidth),
                                           normalisedAcross(kY, HostClientLab::kHeight));
        },
        waitUntil);
  }
  zv::bench::reportPointerPaths(state, {{"client", "client call between namespaces", endToEnd},
                                        {"host", "host controller alone", hostAlone},
                                        {"xtest", "XTest alone", direct}});
}
BENCHMARK(BM_ClientPointerMoveToHostXClient)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
