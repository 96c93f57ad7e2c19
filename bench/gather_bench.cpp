// The gathering table: for each set of servers (coturn on loopback serving STUN, TURN over UDP and TCP, and TURNS;
// a STUN server that never answers), which candidates one agent gathers, with which priorities, how long after the
// start each came, and when the end-of-gathering marker came. Each iteration prints its table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <future>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/ice/agent/agent.hpp"
#include "core/ice/agent/turn_tcp_conn.hpp"
#include "core/ice/test_support/coturn_relays.hpp"
#include "core/runtime/runtime.hpp"

namespace {

namespace asio = boost::asio;
namespace ice = zv::ice;
namespace runtime = zv::runtime;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Lab {
  Lab() : silent(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    if (!ca.error().empty() || !ice::turn_tcp_conn::trust_extra_ca_for_tests(ca.ca_file())) return;
    server = std::make_unique<ice::testing::CoturnRelays>(ca, ice::testing::CoturnRelays::Options{});
  }
  bool ready() const { return server && server->error().empty(); }

  ice::testing::TestCa ca;
  std::unique_ptr<ice::testing::CoturnRelays> server;
  asio::io_context io;
  // Bound and never read: a STUN server that stays silent.
  asio::ip::udp::socket silent;
  std::unique_ptr<runtime::Runtime> rt = std::move(*runtime::Runtime::create(2, "gather-bench"));
};

Lab& lab() {
  static Lab instance;
  return instance;
}

struct Row {
  ice::CandidatePtr candidate;
  double ms = 0;
};

struct Run {
  std::vector<Row> rows;
  double end_ms = 0;
};

// One agent gathering every type of candidate over udp4 on loopback with `urls`.
std::optional<Run> gather(std::vector<ice::Url> urls) {
  ice::AgentConfig config;
  config.urls = std::move(urls);
  config.network_types = {ice::NetworkType::Udp4};
  config.include_loopback = true;
  config.interface_filter = [](std::string_view name) { return name == "lo"; };
  auto agent = ice::Agent::create(lab().rt->executor(), config);
  if (!agent) return std::nullopt;
  std::mutex mutex;
  Run run;
  std::promise<void> done;
  const auto start = Clock::now();
  (*agent)->on_candidate([&](const ice::CandidatePtr& c) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::lock_guard lock(mutex);
    if (c) {
      run.rows.push_back({c, ms});
    } else {
      run.end_ms = ms;
      done.set_value();
    }
  });
  if (!(*agent)->gather_candidates()) return std::nullopt;
  const bool ended = done.get_future().wait_for(30s) == std::future_status::ready;
  (void)(*agent)->close();
  if (!ended) return std::nullopt;
  std::lock_guard lock(mutex);
  return run;
}

void print(const char* set, const Run& run) {
  std::printf("\n%-22s %-44s %12s %10s\n", set, "candidate", "priority", "after ms");
  for (const auto& row : run.rows) {
    std::printf("%-22s %-44s %12u %10.1f\n", "", row.candidate->text().c_str(), row.candidate->priority(), row.ms);
  }
  std::printf("%-22s %-44s %12s %10.1f\n", "", "(end of candidates)", "", run.end_ms);
}

void Gathering(benchmark::State& state, const char* set, std::vector<ice::Url> (*urls)(Lab&)) {
  if (!lab().ready()) return state.SkipWithError("coturn did not start");
  for (auto _ : state) {
    auto run = gather(urls(lab()));
    if (!run) return state.SkipWithError("gathering did not end");
    print(set, *run);
    state.SetIterationTime(run->end_ms / 1e3);
    state.counters["candidates"] = static_cast<double>(run->rows.size());
    state.counters["end_ms"] = run->end_ms;
  }
}

ice::Url silent_stun(Lab& l) {
  return *ice::Url::parse_url("stun:127.0.0.1:" + std::to_string(l.silent.local_endpoint().port()));
}

void None(benchmark::State& s) {
  Gathering(s, "no servers", [](Lab&) { return std::vector<ice::Url>{}; });
}
void Stun(benchmark::State& s) {
  Gathering(s, "stun", [](Lab& l) { return std::vector{l.server->stun()}; });
}
void SilentStun(benchmark::State& s) {
  Gathering(s, "silent stun", [](Lab& l) { return std::vector{silent_stun(l)}; });
}
void TurnUdp(benchmark::State& s) {
  Gathering(s, "turn udp", [](Lab& l) { return std::vector{l.server->turn_udp()}; });
}
void TurnTcp(benchmark::State& s) {
  Gathering(s, "turn tcp", [](Lab& l) { return std::vector{l.server->turn_tcp()}; });
}
void Turns(benchmark::State& s) {
  Gathering(s, "turns", [](Lab& l) { return std::vector{l.server->turns()}; });
}
void TcpAndTls(benchmark::State& s) {
  Gathering(s, "turn tcp + turns", [](Lab& l) { return std::vector{l.server->turn_tcp(), l.server->turns()}; });
}
void Everything(benchmark::State& s) {
  Gathering(s, "stun + turn udp/tcp/tls", [](Lab& l) {
    return std::vector{l.server->stun(), l.server->turn_udp(), l.server->turn_tcp(), l.server->turns()};
  });
}

BENCHMARK(None)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Stun)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SilentStun)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TurnUdp)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TurnTcp)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Turns)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TcpAndTls)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Everything)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
