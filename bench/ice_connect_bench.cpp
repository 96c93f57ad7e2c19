// Time from candidates exchanged to a selected pair, for two of our agents and for two aioice agents, over the
// same pair of network namespaces (joined by a veth pair) that the benchmark creates. Needs root, the ip tool
// and Debian's python3-aioice; without them it says so and measures nothing. Each side reports the median, 90th
// and 99th percentile of its rounds beside the mean, since a rare slow round is what a user notices.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "core/ice/agent/agent.hpp"
#include "core/ice/test_support/netns.hpp"
#include "bench/stats.hpp"
#include "core/runtime/runtime.hpp"

namespace {

using namespace zv;
using boost::asio::ip::make_address;

constexpr int kRounds = 300;
constexpr int kAioiceRounds = 100;  // aioice's rounds take far longer

// The percentiles of the rounds' seconds, as milliseconds, in the benchmark's counters.
void report_percentiles(benchmark::State& state, std::vector<double> seconds) {
  if (seconds.empty()) return;
  std::sort(seconds.begin(), seconds.end());
  state.counters["p50_ms"] = 1e3 * bench::percentile(seconds, 0.5);
  state.counters["p90_ms"] = 1e3 * bench::percentile(seconds, 0.9);
  state.counters["p99_ms"] = 1e3 * bench::percentile(seconds, 0.99);
  state.counters["max_ms"] = 1e3 * seconds.back();
}

struct Hosts {
  ice::testing::NamespacePair pair{55};
  std::string failure = pair.create();  // empty once both namespaces are up
};

Hosts& hosts() {
  static Hosts instance;
  return instance;
}

ice::CandidatePtr host_in(int side, const boost::asio::any_io_executor& executor) {
  const std::string ip = hosts().pair.address(side);
  auto conn = ice::testing::bind_udp_in(hosts().pair.name(side), executor, {make_address(ip), 0});
  if (!conn) return nullptr;
  ice::CandidateHostConfig config;
  config.base = {"", "udp", ip, (*conn)->local_addr()->port, 1, 0, "", *conn};
  return *std::move(config).new_candidate_host();
}

using Connected = ice::Result<std::shared_ptr<ice::AgentConn>>;

boost::asio::awaitable<void> connect(std::shared_ptr<ice::Agent> agent, bool dial, std::string ufrag, std::string pwd,
                                     std::shared_ptr<std::promise<bool>> done) {
  auto [cancel_tx, cancel_rx] = runtime::unbounded_channel<std::monostate>();
  Connected result = std::unexpected(ice::Error(ice::ErrorKind::ErrClosed));
  if (dial) {
    result = co_await agent->dial(std::move(cancel_rx), ufrag, pwd);
  } else {
    result = co_await agent->accept(std::move(cancel_rx), ufrag, pwd);
  }
  done->set_value(result.has_value());
}

void OurAgents(benchmark::State& state) {
  if (!hosts().failure.empty()) {
    state.SkipWithError(hosts().failure.c_str());
    return;
  }
  auto runtime = runtime::Runtime::create(3, "ice-bench");
  const auto executor = (*runtime)->executor();
  std::vector<double> rounds;
  for (auto _ : state) {
    auto a = *ice::Agent::create(executor, ice::AgentConfig{});
    auto b = *ice::Agent::create(executor, ice::AgentConfig{});
    auto ca = host_in(0, executor);
    auto cb = host_in(1, executor);
    a->internal()->add_candidate(ca);
    b->internal()->add_candidate(cb);
    (void)a->add_remote_candidate(*ice::unmarshal_candidate(cb->marshal()));
    (void)b->add_remote_candidate(*ice::unmarshal_candidate(ca->marshal()));
    auto [a_ufrag, a_pwd] = a->get_local_user_credentials();
    auto [b_ufrag, b_pwd] = b->get_local_user_credentials();
    auto dialed = std::make_shared<std::promise<bool>>();
    auto accepted = std::make_shared<std::promise<bool>>();
    auto dialed_f = dialed->get_future();
    auto accepted_f = accepted->get_future();
    const auto start = std::chrono::steady_clock::now();
    (*runtime)->spawn(connect(a, true, b_ufrag, b_pwd, dialed));
    (*runtime)->spawn(connect(b, false, a_ufrag, a_pwd, accepted));
    const bool ok = dialed_f.get() && accepted_f.get();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    rounds.push_back(seconds);
    (void)a->close();
    (void)b->close();
    if (!ok) state.SkipWithError("the agents did not connect");
  }
  report_percentiles(state, std::move(rounds));
}
BENCHMARK(OurAgents)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

// Two aioice agents in one process, each gathering inside its own namespace; prints the seconds from candidates
// exchanged to both connected of each of `rounds` rounds, one a line.
constexpr const char* kAioiceScript = R"PY(
import asyncio, ctypes, os, sys, time
import aioice

libc = ctypes.CDLL(None, use_errno=True)
CLONE_NEWNET = 0x40000000

def enter(ns):
    fd = os.open("/run/netns/" + ns, os.O_RDONLY)
    if libc.setns(fd, CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), "setns")
    os.close(fd)

async def round_trip(ns_a, ns_b):
    home = os.open("/proc/self/ns/net", os.O_RDONLY)
    a = aioice.Connection(ice_controlling=True, use_ipv6=False)
    b = aioice.Connection(ice_controlling=False, use_ipv6=False)
    enter(ns_a)
    await a.gather_candidates()
    enter(ns_b)
    await b.gather_candidates()
    libc.setns(home, CLONE_NEWNET)
    os.close(home)
    for c in a.local_candidates:
        await b.add_remote_candidate(c)
    for c in b.local_candidates:
        await a.add_remote_candidate(c)
    await a.add_remote_candidate(None)
    await b.add_remote_candidate(None)
    a.remote_username, a.remote_password = b.local_username, b.local_password
    b.remote_username, b.remote_password = a.local_username, a.local_password
    start = time.monotonic()
    await asyncio.gather(a.connect(), b.connect())
    elapsed = time.monotonic() - start
    await a.close()
    await b.close()
    return elapsed

async def main():
    ns_a, ns_b, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    for _ in range(rounds):
        print(await round_trip(ns_a, ns_b), flush=True)

asyncio.run(main())
)PY";

void AioiceAgents(benchmark::State& state) {
  if (!hosts().failure.empty()) {
    state.SkipWithError(hosts().failure.c_str());
    return;
  }
  const std::string script = "/tmp/zv-ice-bench-" + std::to_string(getpid()) + ".py";
  std::ofstream(script) << kAioiceScript;
  std::vector<double> rounds;
  for (auto _ : state) {
    const std::string command = "/usr/bin/python3 " + script + " " + hosts().pair.name(0) + " " +
                                hosts().pair.name(1) + " " + std::to_string(kAioiceRounds);
    FILE* peer = popen(command.c_str(), "r");
    char line[256] = {};
    while (peer != nullptr && fgets(line, sizeof line, peer) != nullptr) rounds.push_back(std::stod(line));
    if (peer != nullptr) pclose(peer);
    if (rounds.size() != std::size_t(kAioiceRounds)) {
      state.SkipWithError("python3-aioice did not run");
      break;
    }
    double total = 0;
    for (double r : rounds) total += r;
    state.SetIterationTime(total / double(rounds.size()));  // the mean round
  }
  report_percentiles(state, std::move(rounds));
  std::remove(script.c_str());
}
BENCHMARK(AioiceAgents)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
