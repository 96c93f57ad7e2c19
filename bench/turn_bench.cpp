// Our TURN client beside coturn's own client (turnutils_uclient), both against one coturn that this program
// starts on loopback: the time to get an allocation, and relayed throughput to an echo peer of ours that
// counts what the relay delivers to it (so both clients are measured at the same place, the same way).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "core/runtime/runtime.hpp"
#include "core/turn/client/client.hpp"
#include "core/turn/client/coturn_support.hpp"

namespace {

namespace asio = boost::asio;
namespace net = zv::net;
namespace turn = zv::turn;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kMessages = 4000;
constexpr std::size_t kWindow = 64;  // our client's datagrams in flight, so that no socket buffer overflows

// A UDP echo peer on 127.0.0.1 on a thread of its own. It counts the datagrams the relay brings and the time
// from the first to the last of them.
class EchoPeer {
 public:
  EchoPeer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    const int buffer = 4 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    const timeval wake{0, 100'000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoPeer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  std::uint16_t port() const { return port_; }

  struct Tally {
    std::uint64_t datagrams = 0;
    std::uint64_t bytes = 0;
    Clock::time_point first, last;
    double seconds() const { return std::chrono::duration<double>(last - first).count(); }
  };
  Tally take() {
    std::lock_guard lock(mutex_);
    return std::exchange(tally_, Tally{});
  }

 private:
  void serve() {
    std::vector<std::uint8_t> buffer(65536);
    while (!stop_) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const auto n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        if (tally_.datagrams++ == 0) tally_.first = now;
        tally_.last = now;
        tally_.bytes += static_cast<std::uint64_t>(n);
      }
      ::sendto(fd_, buffer.data(), static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  Tally tally_;
};

// One coturn, one echo peer and one runtime for the whole run.
struct Bench {
  turn::testing::CoturnServer server;
  EchoPeer peer;
  std::unique_ptr<zv::runtime::Runtime> runtime = std::move(*zv::runtime::Runtime::create(1, "zv-turn-bench"));

  static Bench& get() {
    static Bench bench;
    return bench;
  }

  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(runtime->executor(), std::move(task), asio::use_future).get();
  }

  net::SocketAddr peer_addr() const { return {asio::ip::make_address("127.0.0.1"), peer.port()}; }
};

struct Allocation {
  std::shared_ptr<turn::client::Client> client;
  std::shared_ptr<turn::client::RelayConn> relay;
  double seconds = 0;  // create, listen and allocate
};

asio::awaitable<Allocation> allocate(asio::any_io_executor executor, std::string server) {
  Allocation out;
  const auto start = Clock::now();
  auto udp = net::bind_udp(executor, {asio::ip::make_address("127.0.0.1"), 0});
  if (!udp) co_return out;
  turn::client::ClientConfig config;
  config.turn_server_addr = server;
  config.username = turn::testing::kTurnUser;
  config.password = turn::testing::kTurnPassword;
  config.conn = *udp;
  config.executor = executor;
  auto client = co_await turn::client::Client::create(config);
  if (!client || !(*client)->listen()) co_return out;
  auto relay = co_await (*client)->allocate();
  if (!relay) co_return out;
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  out.client = *client;
  out.relay = *relay;
  co_return out;
}

asio::awaitable<void> release(Allocation allocation) {
  if (allocation.relay) (void)co_await allocation.relay->close();
  if (allocation.client) co_await allocation.client->close();
}

// How far a transfer has come; read by the bench thread while the transfer runs.
struct Progress {
  std::atomic<int> echoed{0};
};

// count datagrams of size bytes to peer with at most kWindow unanswered: each echo lets the next one go. A lost
// datagram holds its slot, so the transfer may stall at the end; the caller ends it then.
asio::awaitable<void> transfer(std::shared_ptr<turn::client::RelayConn> relay, net::SocketAddr peer, int count,
                               std::size_t size, std::shared_ptr<Progress> progress) {
  std::vector<std::uint8_t> message(size, 0x5A);
  std::vector<std::uint8_t> buffer(65536);
  int sent = 0;
  while (sent < count && static_cast<std::size_t>(sent) < kWindow) {
    if (co_await relay->send_to(message, peer)) ++sent;
  }
  while (progress->echoed < sent) {
    auto got = co_await relay->recv_from(buffer);
    if (!got) co_return;
    ++progress->echoed;
    if (sent < count && (co_await relay->send_to(message, peer))) ++sent;
  }
}

// Runs a transfer until it ends or stalls for 300 ms; the datagrams echoed.
int run_transfer(Bench& bench, const std::shared_ptr<turn::client::RelayConn>& relay, int count, std::size_t size) {
  auto progress = std::make_shared<Progress>();
  auto task = bench.runtime->spawn(transfer(relay, bench.peer_addr(), count, size, progress), "turn-bench");
  int seen = 0;
  auto moved = Clock::now();
  while (!task.is_finished()) {
    std::this_thread::sleep_for(5ms);
    if (progress->echoed != seen) {
      seen = progress->echoed;
      moved = Clock::now();
    } else if (Clock::now() - moved > 300ms) {
      task.abort();
    }
  }
  return progress->echoed;
}

void OurClientAllocate(benchmark::State& state) {
  auto& bench = Bench::get();
  if (!bench.server.ready()) return state.SkipWithError("coturn did not start");
  for (auto _ : state) {
    auto allocation = bench.run(allocate(bench.runtime->executor(), bench.server.addr()));
    if (!allocation.relay) return state.SkipWithError("allocation failed");
    state.SetIterationTime(allocation.seconds);
    bench.run(release(std::move(allocation)));
  }
}
BENCHMARK(OurClientAllocate)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

std::vector<std::string> uclient_args(const Bench& bench, std::vector<std::string> extra) {
  std::vector<std::string> args = {"/usr/bin/turnutils_uclient", "-p", std::to_string(bench.server.port()),
                                   "-u", turn::testing::kTurnUser, "-w", turn::testing::kTurnPassword,
                                   "-e", "127.0.0.1", "-r", std::to_string(bench.peer.port()), "-c"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("127.0.0.1");
  return args;
}

double run_process(std::vector<std::string> args, const std::string& output = {}) {
  const auto start = Clock::now();
  turn::testing::ChildProcess process(std::move(args), output);
  process.wait();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The starting and ending of the uclient process alone (it prints its usage): what the allocation figure of
// uclient carries on top of the allocation.
void UclientProcessStartOnly(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(run_process({"/usr/bin/turnutils_uclient"}));
}
BENCHMARK(UclientProcessStartOnly)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// uclient's quick mode: connect, allocate, refresh once and exit.
void UclientAllocate(benchmark::State& state) {
  auto& bench = Bench::get();
  if (!bench.server.ready()) return state.SkipWithError("coturn did not start");
  for (auto _ : state) state.SetIterationTime(run_process(uclient_args(bench, {"-O", "-n", "1"})));
}
BENCHMARK(UclientAllocate)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void report(benchmark::State& state, const EchoPeer::Tally& tally, std::uint64_t echoed) {
  state.SetIterationTime(std::max(tally.seconds(), 1e-6));
  state.SetBytesProcessed(static_cast<std::int64_t>(tally.bytes));
  state.counters["relayed"] = static_cast<double>(tally.datagrams);
  state.counters["echoed"] = static_cast<double>(echoed);
}

// Relayed throughput of our client: kMessages of state.range(0) bytes, through ChannelData once the channel
// is bound (a first echo before the count starts creates the permission and binds the channel).
void OurClientThroughput(benchmark::State& state) {
  auto& bench = Bench::get();
  if (!bench.server.ready()) return state.SkipWithError("coturn did not start");
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    auto allocation = bench.run(allocate(bench.runtime->executor(), bench.server.addr()));
    if (!allocation.relay) return state.SkipWithError("allocation failed");
    (void)run_transfer(bench, allocation.relay, 1, size);
    std::this_thread::sleep_for(50ms);  // the channel binding completes
    (void)bench.peer.take();
    const int echoed = run_transfer(bench, allocation.relay, kMessages, size);
    report(state, bench.peer.take(), static_cast<std::uint64_t>(echoed));
    bench.run(release(std::move(allocation)));
  }
}
BENCHMARK(OurClientThroughput)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The same count and size sent by uclient as fast as it goes (-z 0), through channels as well.
void UclientThroughput(benchmark::State& state) {
  auto& bench = Bench::get();
  if (!bench.server.ready()) return state.SkipWithError("coturn did not start");
  const std::string output = "/tmp/zv-turn-bench-uclient-" + std::to_string(::getpid()) + ".log";
  for (auto _ : state) {
    (void)bench.peer.take();
    run_process(uclient_args(bench, {"-n", std::to_string(kMessages), "-l", std::to_string(state.range(0)), "-z",
                                     "0"}),
                output);
    // uclient says how many bytes came back to it, last in its "tot_recv_bytes ~ N" lines.
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    const std::regex received("tot_recv_bytes ~ ([0-9]+)");
    std::uint64_t echoed_bytes = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), received); it != std::sregex_iterator(); ++it) {
      echoed_bytes = std::stoull((*it)[1]);
    }
    report(state, bench.peer.take(), echoed_bytes / static_cast<std::uint64_t>(state.range(0)));
  }
  std::remove(output.c_str());
}
BENCHMARK(UclientThroughput)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace
