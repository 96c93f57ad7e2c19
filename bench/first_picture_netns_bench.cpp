// Dial to first picture: the time from the client's connect call to the first picture its decoder hands to the
// renderer, between a host service on a real X desktop and a client service, each with its node in a network
// namespace of its own, signed in to the development server in a third that routes between them. Each round
// hangs up and waits until the host's session is gone. The median and p99 printed beside the aim of a p99 under
// 400 ms. Needs root, Xvfb and pulseaudio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "app/host/host_lab_test_support.hpp"
#include "bench/stats.hpp"

namespace {

using namespace std::chrono_literals;
using zv::app::support::testing::eventually;

constexpr int kDials = 20;
constexpr double kAimP99Ms = 400;

void BM_DialToFirstDecodedPicture(benchmark::State& state) {
  zv::app::host::testing::HostClientLab lab;
  if (const auto failure = lab.start(); !failure.empty()) return state.SkipWithError(failure.c_str());
  auto& client = *lab.client->service;
  auto& controller = lab.hostService->controller();
  std::vector<double> ms, toHost, toConnected, connectedToPicture;
  for (auto _ : state) {
    for (int i = 0; i < kDials; ++i) {
      const int before = lab.pictures->count();
      const auto start = std::chrono::steady_clock::now();
      const auto sinceStart = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      };
      std::optional<double> hostSession, connected;
      client.connectToDevice(*lab.hostAsListed, 1, 60, false);
      // Seen as the wait polls: the host's controller has the session, the client's session is connected.
      if (!eventually(
              [&] {
                if (!hostSession && controller.snapshot().sessionId) hostSession = sinceStart();
                if (!connected && client.clientSession.isRemoteDesktopPresented.get()) connected = sinceStart();
                return lab.pictures->count() > before;
              },
              60s)) {
        return state.SkipWithError("no picture reached the client");
      }
      ms.push_back(sinceStart());
      toHost.push_back(hostSession.value_or(ms.back()));
      toConnected.push_back(connected.value_or(ms.back()));
      connectedToPicture.push_back(ms.back() - toConnected.back());
      lab.hangUp();
      if (controller.snapshot().sessionId) return state.SkipWithError("the session did not end");
    }
  }
  std::sort(ms.begin(), ms.end());
  const double median = zv::bench::percentile(ms, 0.5);
  const double p99 = zv::bench::percentile(ms, 0.99);
  state.counters["median_ms"] = median;
  state.counters["p99_ms"] = p99;
  state.counters["max_ms"] = ms.back();
  std::printf("dial to first decoded picture over %d dials: median %.1f ms, p99 %.1f ms, min %.1f ms, max %.1f ms "
              "(aim p99 %.0f ms); each:",
              kDials, median, p99, ms.front(), ms.back(), kAimP99Ms);
  for (const double one : ms) std::printf(" %.0f", one);
  std::printf("\n");
  std::printf("by phase (median / p99):");
  for (auto [name, phase] : {std::pair{"dial to the host's session", &toHost}, {"dial to connected", &toConnected},
                             {"connected to first picture", &connectedToPicture}}) {
    std::sort(phase->begin(), phase->end());
    std::printf(" %s %.1f / %.1f ms;", name, zv::bench::percentile(*phase, 0.5), zv::bench::percentile(*phase, 0.99));
  }
  std::printf("\n");
}
BENCHMARK(BM_DialToFirstDecodedPicture)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
