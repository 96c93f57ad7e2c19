// The viewer's input end to end: pointer moves at 1,000 a second through the client service's input call (what
// the client view calls, straight into the core's C interface) until an X client on the host's desktop sees them,
// between a client service and a host service on Xvfb, each with its node in a network namespace of its own and
// signed in to the development server in a third. Beside it, in the same session, the same moves handed to the
// host controller as the core's slot does (the host's part alone), and posted straight through XTest on the
// host's display (the floor any path stands on). Prints p50 and p99 of each, and of each stage of the way through
// the session: the client service's call to the node's queue, the queue and pump, the hand to "zv-fast", the wire
// to the host's session, and from there to the X client; with the share of moves the pump folded away. Needs
// root, Xvfb and pulseaudio. Then clicks: the first of a session and those after it, beside XTest's.
#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <mutex>

#include "app/host/host_lab_test_support.hpp"
#include "app/platform/input_injection/xtest_input_injection.hpp"
#include "app/platform/testing/input_log_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"
#include "bench/pointer_move_latency.hpp"
#include "core/messages/input_stages.hpp"

// The core's sessions stamp their stages through this when it is set (the core refers to it weakly).
extern "C" {
std::atomic<zv::messages::InputStageRecorder> zv_input_stage_recorder{nullptr};
}

namespace {

using namespace std::chrono_literals;
using zv::app::host::testing::HostClientLab;
using zv::app::support::testing::eventually;
using zv::bench::normalisedAcross;

constexpr int kY = 100;

// The services' posts run on this thread meanwhile.
bool waitUntil(const std::function<bool()>& pred) { return eventually(pred, 10s); }

// An X client logging what reaches the host's desktop, over the lab's colour bars so that every move lands in it,
// and XTest on that display for the reference.
struct Witness {
  explicit Witness(const std::string& display) : log(display, 0, 0, HostClientLab::kWidth, HostClientLab::kHeight) {
    if (auto opened = zv::app::platform::XTestInputInjection::open(display)) xtest = std::move(*opened);
  }
  bool ready() const { return log.ready() && xtest; }
  zv::app::platform::testing::InputEventLog log;
  std::unique_ptr<zv::app::platform::XTestInputInjection> xtest;
};

using zv::messages::FastInputPacket;
using zv::messages::InputStage;
constexpr std::size_t kStages = 4;

// When each absolute move passed each stage: its wire x and the steady clock, in the order they passed.
struct StageMarks {
  std::mutex mutex;
  std::array<std::vector<std::pair<std::uint16_t, std::int64_t>>, kStages> marks;
};
StageMarks stageMarks;

void markStage(InputStage stage, const FastInputPacket& packet) {
  const auto* move = std::get_if<FastInputPacket::MouseNorm>(&packet.value);
  if (!move) return;
  const auto now = zv::bench::steadyNowNs();
  std::lock_guard lock(stageMarks.mutex);
  stageMarks.marks[static_cast<std::size_t>(stage)].push_back({move->x, now});
}

// Per move of the timed run, when it passed each point: the call, the four stages, the X client; 0 where it never
// did. A mark belongs to the latest move of its x sent before it (an x comes again only a second later).
using MoveTimes = std::array<std::int64_t, kStages + 2>;
std::vector<MoveTimes> movesThroughStages(const std::vector<std::int64_t>& sentNs,
                                          const zv::app::platform::testing::InputEventLog& log) {
  std::vector<MoveTimes> moves(sentNs.size(), MoveTimes{});
  std::map<int, std::vector<std::size_t>> movesOfX;  // pixel x -> moves, in sending order
  std::map<std::uint16_t, int> pixelOfWire;
  for (std::size_t i = 0; i < sentNs.size(); ++i) {
    moves[i][0] = sentNs[i];
    const int x = zv::bench::pointerMoveX(static_cast<int>(i));
    movesOfX[x].push_back(i);
    // The service scales to the wire by truncation: either the rounded value or one below.
    const auto wire = normalisedAcross(x, HostClientLab::kWidth);
    pixelOfWire[wire] = x;
    pixelOfWire[static_cast<std::uint16_t>(wire - 1)] = x;
  }
  const auto place = [&](int x, std::int64_t at, std::size_t point) {
    const auto found = movesOfX.find(x);
    if (found == movesOfX.end()) return;
    for (auto i = found->second.rbegin(); i != found->second.rend(); ++i) {
      if (sentNs[*i] > at) continue;
      if (!moves[*i][point]) moves[*i][point] = at;
      return;
    }
  };
  {
    std::lock_guard lock(stageMarks.mutex);
    for (std::size_t stage = 0; stage < kStages; ++stage) {
      for (const auto& [wire, at] : stageMarks.marks[stage]) {
        if (const auto pixel = pixelOfWire.find(wire); pixel != pixelOfWire.end()) place(pixel->second, at, stage + 1);
      }
    }
  }
  for (const auto& event : log.events()) {
    if (event.kind == zv::app::platform::testing::LoggedInput::Motion && event.receivedNs >= sentNs.front()) {
      place(event.x, event.receivedNs, kStages + 1);
    }
  }
  return moves;
}

// p50 and p99 of each stage over the moves that passed both its ends, and the share of moves queued but never
// pumped (folded into a later one).
void reportStages(benchmark::State& state, const std::vector<MoveTimes>& moves) {
  static constexpr std::array<const char*, kStages + 1> names = {"call_to_queue", "queue_to_pump", "pump_to_channel",
                                                                 "channel_to_host_session", "host_session_to_x"};
  std::printf("client move by stage:");
  for (std::size_t s = 0; s < names.size(); ++s) {
    std::vector<double> ms;
    for (const auto& move : moves) {
      if (move[s] && move[s + 1]) ms.push_back((move[s + 1] - move[s]) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    const std::string name = names[s];
    state.counters[name + "_p50_ms"] = zv::bench::percentile(ms, 0.5);
    state.counters[name + "_p99_ms"] = zv::bench::percentile(ms, 0.99);
    std::printf(" %s p50 %.3f p99 %.3f ms (%zu);", names[s], zv::bench::percentile(ms, 0.5),
                zv::bench::percentile(ms, 0.99), ms.size());
  }
  const auto queued = std::count_if(moves.begin(), moves.end(), [](const MoveTimes& m) { return m[1] != 0; });
  const auto folded = std::count_if(moves.begin(), moves.end(), [](const MoveTimes& m) { return m[1] && !m[2]; });
  const double share = queued ? static_cast<double>(folded) / static_cast<double>(queued) : 0;
  state.counters["folded_fraction"] = share;
  std::printf(" folded %.2f %% of %td queued\n", 100 * share, queued);
}

void BM_ClientPointerMoveToHostXClient(benchmark::State& state) {
  HostClientLab lab;
  if (const auto failure = lab.start(); !failure.empty()) return state.SkipWithError(failure.c_str());
  Witness witness(lab.desktop.display());
  if (!witness.ready()) return state.SkipWithError("no logging X client or XTest");
  auto& log = witness.log;
  auto& reference = witness.xtest;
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
    direct = zv::bench::pointerMoveLatenciesMs(log, [&](int x) { reference->moveTo({x, kY}); }, waitUntil);
    std::vector<std::int64_t> sentNs;
    zv_input_stage_recorder = &markStage;
    endToEnd = zv::bench::pointerMoveLatenciesMs(log, viaClient, waitUntil, &sentNs);
    zv_input_stage_recorder = nullptr;
    reportStages(state, movesThroughStages(sentNs, log));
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

// Clicks until the X client sees the press: the first of each of several sessions and a few after it through the
// client service, and clicks posted through XTest on the host's display. Each click comes after a move to its place
// that the X client saw, so that none waits for the pointer to get there.
void BM_ClientClickToHostXClient(benchmark::State& state) {
  constexpr int kSessions = 5;
  constexpr int kLaterClicks = 5;
  using zv::app::platform::testing::LoggedInput;
  HostClientLab lab;
  if (const auto failure = lab.start(); !failure.empty()) return state.SkipWithError(failure.c_str());
  // A desktop's window manager, which takes a click on a window that lacks the focus.
  zv::app::platform::testing::OpenboxManager manager(lab.desktop.display());
  if (!manager.ready()) return state.SkipWithError("openbox did not start");
  Witness witness(lab.desktop.display());
  if (!witness.ready()) return state.SkipWithError("no logging X client or XTest");
  auto& log = witness.log;
  auto& client = *lab.client->service;
  const auto seen = [&](LoggedInput::Kind kind, int x) {
    const auto events = log.events();
    return std::any_of(events.rbegin(), events.rend(), [&](const LoggedInput& e) { return e.kind == kind && e.x == x; });
  };
  // Ms from the press to the X client's press at pixel x; negative when it never came.
  const auto click = [&](int x, const std::function<void(int)>& move, const std::function<void(bool)>& press) {
    move(x);
    if (!waitUntil([&] { return seen(LoggedInput::Motion, x); })) return -1.0;
    const auto sent = zv::bench::steadyNowNs();
    press(true);
    press(false);
    if (!waitUntil([&] { return seen(LoggedInput::ButtonUp, x); })) return -1.0;
    const auto events = log.events();
    const auto down = std::find_if(events.rbegin(), events.rend(),
                                   [&](const LoggedInput& e) { return e.kind == LoggedInput::ButtonDown && e.x == x; });
    return (down->receivedNs - sent) / 1e6;
  };
  int x = 0;
  const auto viaClient = [&] {
    return click(
        x += 7,
        [&](int px) {
          client.sendMouseNorm(normalisedAcross(px, HostClientLab::kWidth) / 65535.0,
                               normalisedAcross(kY, HostClientLab::kHeight) / 65535.0);
        },
        [&](bool down) {
          client.sendMouseButton(0, down,
                                 std::pair{normalisedAcross(x, HostClientLab::kWidth) / 65535.0,
                                           normalisedAcross(kY, HostClientLab::kHeight) / 65535.0},
                                 1);
        });
  };
  const auto viaXTest = [&] {
    return click(
        x += 7, [&](int px) { witness.xtest->moveTo({px, kY}); },
        [&](bool down) { witness.xtest->button(zv::app::platform::MouseButton::Left, down); });
  };

  std::vector<double> first, later, direct;
  for (auto _ : state) {
    for (int s = 0; s < kSessions; ++s) {
      client.connectToDevice(*lab.hostAsListed, 1, 60, false);
      const auto pictures = lab.pictures->count();
      if (!eventually([&] { return lab.pictures->count() > pictures; }, 60s)) {
        return state.SkipWithError("no picture reached the client");
      }
      first.push_back(viaClient());
      for (int i = 0; i < kLaterClicks; ++i) later.push_back(viaClient());
      for (int i = 0; i < kLaterClicks; ++i) direct.push_back(viaXTest());
      lab.hangUp();
    }
  }
  for (auto* v : {&first, &later, &direct}) std::sort(v->begin(), v->end());
  if (first.front() < 0 || later.front() < 0 || direct.front() < 0) return state.SkipWithError("a click never arrived");
  state.counters["first_p50_ms"] = zv::bench::percentile(first, 0.5);
  state.counters["first_max_ms"] = first.back();
  state.counters["later_p50_ms"] = zv::bench::percentile(later, 0.5);
  state.counters["xtest_p50_ms"] = zv::bench::percentile(direct, 0.5);
  std::printf("click to X client: first of a session p50 %.3f max %.3f ms (%zu sessions) | later p50 %.3f max %.3f ms"
              " | XTest alone p50 %.3f max %.3f ms\n",
              zv::bench::percentile(first, 0.5), first.back(), first.size(), zv::bench::percentile(later, 0.5),
              later.back(), zv::bench::percentile(direct, 0.5), direct.back());
}
BENCHMARK(BM_ClientClickToHostXClient)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
