// Dial to first picture: the time from the client's connect call to the first picture its decoder hands to the
// renderer, between a host service on a real X desktop and a client service, each with its node in a network
// namespace of its own, signed in to the development server in a third that routes between them. Each round
// hangs up and waits until the host's session is gone. Printed beside the aim of 500 ms. Needs root, Xvfb and
// pulseaudio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/host/host_lab_test_support.hpp"

namespace {

using namespace std::chrono_literals;
using zv::app::support::testing::eventually;

constexpr int kDials = 10;
constexpr double kAimMs = 500;

void BM_DialToFirstDecodedPicture(benchmark::State& state) {
  zv::app::host::testing::HostClientLab lab;
  if (const auto failure = lab.start(); !failure.empty()) return state.SkipWithError(failure.c_str());
  auto& client = *lab.client->service;
  auto& controller = lab.hostService->controller();
  std::vector<double> ms;
  for (auto _ : state) {
    for (int i = 0; i < kDials; ++i) {
      const int before = lab.pictures->count();
      const auto start = std::chrono::steady_clock::now();
      client.connectToDevice(*lab.hostAsListed, 1, 60, false);
      if (!eventually([&] { return lab.pictures->count() > before; }, 60s)) {
        return state.SkipWithError("no picture reached the client");
      }
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      lab.hangUp();
      if (controller.snapshot().sessionId) return state.SkipWithError("the session did not end");
    }
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  state.counters["median_ms"] = median;
  state.counters["max_ms"] = ms.back();
  std::printf("dial to first decoded picture over %d dials: median %.1f ms, min %.1f ms, max %.1f ms (aim %.0f ms)\n",
              kDials, median, ms.front(), ms.back(), kAimMs);
}
BENCHMARK(BM_DialToFirstDecodedPicture)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
