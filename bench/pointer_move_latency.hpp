#pragma once
// Pointer moves timed until an X client sees them: moves at 1,000 a second, each to an x of its own, sent from a
// thread of their own while the calling thread waits as its caller needs (polling, or running the Qt event loop
// that the services live on), each timed from its send to the logging client's event.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/platform/testing/input_log_test_support.hpp"
#include "bench/stats.hpp"

namespace zv::bench {

inline constexpr int kPointerMoves = 2000;

// The x of move i; a new x every move, so that each event names the move it came from.
inline int pointerMoveX(int i) { return 10 + (i % 1000); }

// Pixel p across a length of pixels as the wire's 0..65535.
inline std::uint16_t normalisedAcross(int p, int length) {
  return static_cast<std::uint16_t>((p * 65535 + length / 2) / length);
}

// Waits until its predicate holds; false when it never does.
using WaitUntil = std::function<bool(const std::function<bool()>&)>;

// The steady clock in ns, as the log stamps its events.
inline std::int64_t steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Latencies in ms, sorted, of the moves the log saw; a move merged into a later one is left out. When sentNs is
// given it gets when each move was sent.
inline std::vector<double> pointerMoveLatenciesMs(const app::platform::testing::InputEventLog& log,
                                                  const std::function<void(int x)>& send, const WaitUntil& waitUntil,
                                                  std::vector<std::int64_t>* sentNs = nullptr) {
  using Clock = std::chrono::steady_clock;
  const auto nowNs = steadyNowNs;
  const std::size_t before = log.events().size();
  std::vector<std::int64_t> sent(kPointerMoves);
  std::atomic<std::int64_t> allSentNs{0};
  std::thread sender([&] {
    auto next = Clock::now();
    for (int i = 0; i < kPointerMoves; ++i) {
      std::this_thread::sleep_until(next);
      next += std::chrono::microseconds(1000);
      sent[i] = nowNs();
      send(pointerMoveX(i));
    }
    allSentNs = nowNs();
  });
  // A move merged into a later one on the way (queued moves are folded) never arrives: a second after the last
  // send, what has arrived is all there is.
  waitUntil([&] {
    const std::int64_t done = allSentNs;
    return done && (log.events().size() >= before + kPointerMoves || nowNs() - done > 1'000'000'000);
  });
  sender.join();
  if (sentNs) *sentNs = sent;

  std::vector<double> out;
  const auto events = log.events();
  int i = 0;
  for (std::size_t k = before; k < events.size() && i < kPointerMoves; ++k) {
    if (events[k].kind != app::platform::testing::LoggedInput::Motion) continue;
    while (i < kPointerMoves && pointerMoveX(i) != events[k].x) ++i;
    if (i == kPointerMoves) break;
    out.push_back((events[k].receivedNs - sent[i]) / 1e6);
    ++i;
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct PointerPath {
  const char* name;  // "host", "xtest", ...: the counters' prefix
  const char* text;  // the printed line's name for it
  std::vector<double> sortedMs;
};

// p50, p99 and the moves seen of each path as counters, and on one printed line, ours first.
inline void reportPointerPaths(benchmark::State& state, const std::vector<PointerPath>& paths) {
  std::printf("pointer move to X client at 1000/s:");
  const char* separator = " ";
  for (const auto& p : paths) {
    const std::string name = p.name;
    state.counters[name + "_p50_ms"] = percentile(p.sortedMs, 0.5);
    state.counters[name + "_p99_ms"] = percentile(p.sortedMs, 0.99);
    state.counters[name + "_seen"] = static_cast<double>(p.sortedMs.size());
    std::printf("%s%s p50 %.3f ms p99 %.3f ms (%zu of %d seen)", separator, p.text, percentile(p.sortedMs, 0.5),
                percentile(p.sortedMs, 0.99), p.sortedMs.size(), kPointerMoves);
    separator = " | ";
  }
  std::printf("\n");
}

}  // namespace zv::bench
