// Dial to connected: the time from zv_node_dial_host on the client to its connected slot (17), between two nodes
// in network namespaces of their own, signed in to the development server in a third namespace that routes
// between them (host candidates). Each round hangs up and waits until the host's session is gone. Printed beside
// the aim of 150 ms. Needs root and the ip tool.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/node/session_lab.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int kDials = 20;
constexpr double kAimMs = 150;

// A lab node that counts the slots the rounds wait for.
struct BenchNode : zv::node::testing::LabNode {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> states;
  int connected = 0;  // slot 17

  CBridgeCallback table() {
    CBridgeCallback t{};
    t.context = this;
    t.on_signaling_state = [](void* c, uint8_t on, const char* text) {
      self(c).change([&](BenchNode& n) { n.states.push_back(std::to_string(int{on}) + "|" + text); });
    };
    t.on_client_session_connected = [](void* c, const char*, const char*, uint8_t) {
      self(c).change([](BenchNode& n) { ++n.connected; });
    };
    return t;
  }
  template <class P>
  bool wait(P pred) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 60s, [&] { return pred(*this); });  // a bound only for a hung round
  }
  bool wait_state(const std::string& text) {
    return wait([&](BenchNode& n) { return std::find(n.states.begin(), n.states.end(), text) != n.states.end(); });
  }

 private:
  static BenchNode& self(void* c) { return *static_cast<BenchNode*>(c); }
  template <class F>
  void change(F f) {
    {
      std::lock_guard lock(m);
      f(*this);
    }
    cv.notify_all();
  }
};

bool gone(const BenchNode& node) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (node.state().host_session.get() || node.state().client_session.get()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

void DialToConnected(benchmark::State& state) {
  zv::node::testing::SessionLab<BenchNode> lab({});
  if (const std::string failure = lab.start(); !failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    const int before = lab.client->connected;
    const auto start = std::chrono::steady_clock::now();
    if (zv_node_dial_host(lab.client->handle, lab.host->device_id.c_str(), 60, 1, 1) != 1 ||
        !lab.client->wait([&](BenchNode& n) { return n.connected > before; })) {
      state.SkipWithError("the dial did not connect");
      break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    ms.push_back(seconds * 1e3);
    zv_node_disconnect_client(lab.client->handle);
    if (!gone(*lab.host) || !gone(*lab.client)) {
      state.SkipWithError("the hang-up did not end the host's session");
      break;
    }
  }
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["max_ms"] = ms.back();
  state.counters["aim_ms"] = kAimMs;
}
BENCHMARK(DialToConnected)->UseManualTime()->Iterations(kDials)->Unit(benchmark::kMillisecond);

}  // namespace
