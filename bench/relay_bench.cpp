// Relayed throughput between two of our agents through one coturn on loopback, over TURN-UDP, TURN-TCP and
// TURN-TLS, beside the same two agents connected directly over UDP, all in one run (each relayed figure also as a
// share of the direct one, "of_direct"); and how long a control frame waits in a TURN stream while media floods
// it, beside the same flood sent as frames that must not be dropped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/ice/agent/agent.hpp"
#include "core/ice/agent/turn_tcp_conn.hpp"
#include "core/ice/test_support/coturn_relays.hpp"
#include "core/runtime/runtime.hpp"

namespace {

namespace asio = boost::asio;
namespace ice = zv::ice;
namespace net = zv::net;
namespace runtime = zv::runtime;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kDatagram = 1200;
constexpr std::uint32_t kDatagrams = 30000;
// Datagrams in flight beyond the receiver's last report: enough to fill every path, not so many that UDP paths
// overflow a socket buffer.
constexpr std::uint32_t kWindow = 128;
constexpr std::uint32_t kAckEvery = 32;

template <class T>
T run_on(runtime::Runtime& rt, asio::awaitable<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  rt.spawn([](asio::awaitable<T> t, std::shared_ptr<std::promise<T>> p) -> asio::awaitable<void> {
    p->set_value(co_await std::move(t));
  }(std::move(task), promise));
  if (future.wait_for(60s) != std::future_status::ready) throw std::runtime_error("timed out");
  return future.get();
}

struct Lab {
  Lab() {
    if (!ca.error().empty() || !turn_tcp_ok()) return;
    server = std::make_unique<ice::testing::CoturnRelays>(ca, ice::testing::CoturnRelays::Options{});
  }
  bool turn_tcp_ok() { return bool(ice::turn_tcp_conn::trust_extra_ca_for_tests(ca.ca_file())); }
  bool ready() const { return server && server->error().empty(); }

  ice::testing::TestCa ca;
  std::unique_ptr<ice::testing::CoturnRelays> server;
  std::unique_ptr<runtime::Runtime> rt = std::move(*runtime::Runtime::create(4, "relay-bench"));
};

Lab& lab() {
  static Lab instance;
  return instance;
}

struct Pair {
  std::shared_ptr<ice::Agent> a, b;
  std::shared_ptr<ice::AgentConn> a_conn, b_conn;
  ~Pair() {
    if (a) (void)a->close();
    if (b) (void)b->close();
  }
};

// Two agents with only the candidates of `type`, on loopback, connected.
bool connect(Pair& pair, ice::CandidateType type, std::vector<ice::Url> urls) {
  auto& rt = *lab().rt;
  ice::AgentConfig config;
  config.candidate_types = {type};
  config.urls = std::move(urls);
  config.network_types = {ice::NetworkType::Udp4};
  config.include_loopback = true;
  config.interface_filter = [](std::string_view name) { return name == "lo"; };
  config.relay_acceptance_min_wait = 0ms;
  auto a = ice::Agent::create(rt.executor(), config);
  auto b = ice::Agent::create(rt.executor(), config);
  if (!a || !b) return false;
  pair.a = *a;
  pair.b = *b;
  std::mutex mutex;
  std::vector<ice::CandidatePtr> of_a, of_b;
  std::promise<void> a_done, b_done;
  auto collect = [&](std::vector<ice::CandidatePtr>& out, std::promise<void>& done) {
    return [&](const ice::CandidatePtr& c) {
      std::lock_guard lock(mutex);
      if (c) {
        out.push_back(c);
      } else {
        done.set_value();
      }
    };
  };
  pair.a->on_candidate(collect(of_a, a_done));
  pair.b->on_candidate(collect(of_b, b_done));
  if (!pair.a->gather_candidates() || !pair.b->gather_candidates()) return false;
  a_done.get_future().wait();
  b_done.get_future().wait();
  for (const auto& c : of_a) (void)pair.b->add_remote_candidate(*ice::unmarshal_candidate(c->marshal()));
  for (const auto& c : of_b) (void)pair.a->add_remote_candidate(*ice::unmarshal_candidate(c->marshal()));
  auto [au, ap] = pair.a->get_local_user_credentials();
  auto [bu, bp] = pair.b->get_local_user_credentials();
  auto dial = [](std::shared_ptr<ice::Agent> agent, bool controlling, std::string u,
                 std::string p) -> asio::awaitable<zv::ice::Result<std::shared_ptr<ice::AgentConn>>> {
    auto [tx, rx] = runtime::unbounded_channel<std::monostate>();
    if (controlling) co_return co_await agent->dial(std::move(rx), u, p);
    co_return co_await agent->accept(std::move(rx), u, p);
  };
  auto accepted = std::async(std::launch::async, [&] { return run_on(rt, dial(pair.b, false, au, ap)); });
  auto dialed = run_on(rt, dial(pair.a, true, bu, bp));
  auto acc = accepted.get();
  if (!dialed || !acc) return false;
  pair.a_conn = *dialed;
  pair.b_conn = *acc;
  return true;
}

struct Transfer {
  std::uint64_t received = 0;
  double seconds = 0;
};

// a sends kDatagrams numbered datagrams, at most kWindow beyond b's last report; b reports the highest number it
// has seen every kAckEvery datagrams. Goodput is what b received between its first and its last datagram.
Transfer transfer(Pair& pair) {
  auto& rt = *lab().rt;
  std::atomic<std::uint32_t> acked{0};
  std::atomic<bool> done{false};
  auto receive = [](std::shared_ptr<ice::AgentConn> conn, std::atomic<bool>& done) -> asio::awaitable<Transfer> {
    std::vector<std::uint8_t> buffer(2048);
    Transfer t;
    Clock::time_point first, last;
    std::uint32_t highest = 0;
    asio::steady_timer idle(co_await asio::this_coro::executor);
    while (highest + 1 < kDatagrams) {
      // Datagrams lost at the end of the run would leave the receiver waiting for them.
      idle.expires_after(3s);
      auto outcome = co_await (conn->recv(buffer) || idle.async_wait(asio::use_awaitable));
      if (outcome.index() != 0 || !std::get<0>(outcome)) break;
      if (t.received == 0) first = Clock::now();
      last = Clock::now();
      ++t.received;
      std::uint32_t seq = 0;
      std::memcpy(&seq, buffer.data() + 4, 4);
      highest = std::max(highest, seq);
      if (t.received % kAckEvery == 0 || highest + 1 >= kDatagrams) {
        std::vector<std::uint8_t> ack(8, 0xAC);
        std::memcpy(ack.data() + 4, &highest, 4);
        (void)co_await conn->send(ack);
      }
    }
    done = true;
    t.seconds = std::chrono::duration<double>(last - first).count();
    co_return t;
  };
  auto acks = [](std::shared_ptr<ice::AgentConn> conn, std::atomic<std::uint32_t>& acked,
                 std::atomic<bool>& done) -> asio::awaitable<void> {
    std::vector<std::uint8_t> buffer(2048);
    while (!done) {
      auto n = co_await conn->recv(buffer);
      if (!n) co_return;
      std::uint32_t highest = 0;
      std::memcpy(&highest, buffer.data() + 4, 4);
      acked = std::max(acked.load(), highest);
    }
  };
  auto send = [](std::shared_ptr<ice::AgentConn> conn, std::atomic<std::uint32_t>& acked,
                 std::atomic<bool>& done) -> asio::awaitable<void> {
    std::vector<std::uint8_t> datagram(kDatagram, 0x5A);
    datagram[0] = 0xAB;  // never STUN, RTP or ChannelData shaped
    auto stalled_since = Clock::now();
    for (std::uint32_t seq = 1; seq < kDatagrams && !done;) {
      if (seq > acked.load() + kWindow && Clock::now() - stalled_since < 50ms) {
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        continue;
      }
      std::memcpy(datagram.data() + 4, &seq, 4);
      (void)co_await conn->send(datagram);
      ++seq;
      stalled_since = Clock::now();
    }
  };
  rt.spawn(acks(pair.a_conn, acked, done));
  rt.spawn(send(pair.a_conn, acked, done));
  return run_on(rt, receive(pair.b_conn, done));
}

// The transfers of one benchmark, all its iterations together.
struct Totals {
  std::uint64_t received = 0;
  std::uint64_t sent = 0;
  double seconds = 0;
  double mbit_per_s() const { return seconds > 0 ? double(received * kDatagram) * 8 / seconds / 1e6 : 0; }

  void add(benchmark::State& state, const Transfer& t) {
    state.SetIterationTime(std::max(t.seconds, 1e-6));
    received += t.received;
    sent += kDatagrams - 1;
    seconds += t.seconds;
  }
  void report(benchmark::State& state) const {
    state.SetBytesProcessed(static_cast<std::int64_t>(received * kDatagram));
    state.counters["Mbit/s"] = mbit_per_s();
    state.counters["lost%"] = sent ? 100.0 * double(sent - std::min(received, sent)) / double(sent) : 0;
  }
};

// What DirectUdp measured in this run, for the relayed benchmarks that follow it.
double direct_mbit_per_s = 0;

// Direct UDP between the two agents: the reference.
void DirectUdp(benchmark::State& state) {
  if (!lab().ready()) return state.SkipWithError("coturn did not start");
  Totals totals;
  for (auto _ : state) {
    Pair pair;
    if (!connect(pair, ice::CandidateType::Host, {})) return state.SkipWithError("agents did not connect");
    totals.add(state, transfer(pair));
  }
  totals.report(state);
  direct_mbit_per_s = totals.mbit_per_s();
}

void Relayed(benchmark::State& state, ice::Url (*url)(const ice::testing::CoturnRelays&)) {
  if (!lab().ready()) return state.SkipWithError("coturn did not start");
  Totals totals;
  for (auto _ : state) {
    Pair pair;
    if (!connect(pair, ice::CandidateType::Relay, {url(*lab().server)})) {
      return state.SkipWithError("agents did not connect");
    }
    totals.add(state, transfer(pair));
  }
  totals.report(state);
  if (direct_mbit_per_s > 0) state.counters["of_direct"] = totals.mbit_per_s() / direct_mbit_per_s;
}

void TurnUdp(benchmark::State& s) { Relayed(s, [](const auto& c) { return c.turn_udp(); }); }
void TurnTcp(benchmark::State& s) { Relayed(s, [](const auto& c) { return c.turn_tcp(); }); }
void TurnTls(benchmark::State& s) { Relayed(s, [](const auto& c) { return c.turns(); }); }

BENCHMARK(DirectUdp)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(TurnUdp)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(TurnTcp)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(TurnTls)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// --- Control frames in a flooded stream.

// A server end that drains the stream at about `rate` bytes a second and notes when each control frame (a
// ChannelData frame on channel 0x4001) arrives, against the send time the frame carries.
class SlowReader {
 public:
  SlowReader(asio::ip::tcp::socket socket, double rate) : socket_(std::move(socket)), rate_(rate) {
    thread_ = std::thread([this] { run(); });
  }
  ~SlowReader() {
    stop_ = true;
    thread_.join();
  }
  std::vector<double> latencies_ms() {
    std::lock_guard lock(mutex_);
    return latencies_;
  }

 private:
  void run() {
    std::vector<std::uint8_t> pending;
    std::vector<std::uint8_t> chunk(16 * 1024);
    socket_.non_blocking(true);
    const auto period = std::chrono::duration<double>(chunk.size() / rate_);
    while (!stop_) {
      boost::system::error_code ec;
      const auto n = socket_.read_some(asio::buffer(chunk), ec);
      pending.insert(pending.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
      std::size_t at = 0;
      while (pending.size() - at >= 4) {
        const std::size_t length = (std::size_t{pending[at + 2]} << 8) | pending[at + 3];
        const std::size_t total = (4 + length + 3) & ~std::size_t{3};
        if (pending.size() - at < total) break;
        if (pending[at] == 0x40 && pending[at + 1] == 0x01) {
          std::int64_t sent = 0;
          std::memcpy(&sent, pending.data() + at + 8, 8);
          const auto now = Clock::now().time_since_epoch().count();
          std::lock_guard lock(mutex_);
          latencies_.push_back(static_cast<double>(now - sent) / 1e6);
        }
        at += total;
      }
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
      std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(period));
    }
  }

  asio::ip::tcp::socket socket_;
  const double rate_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<double> latencies_;
};

// Media floods a TurnStreamConn towards a reader that drains 8 MB/s; every 20 ms one control frame goes out. With
// `droppable` the media is RTP (shed when its queue is full); without, the same frames are ChannelData that must
// not be dropped, so they share the control frames' queue.
void ControlFrameLatency(benchmark::State& state) {
  const bool droppable = state.range(0) != 0;
  auto& rt = *lab().rt;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  for (auto _ : state) {
    asio::ip::tcp::socket ours(rt.executor());
    ours.connect(acceptor.local_endpoint());
    ours.set_option(asio::ip::tcp::no_delay(true));
    SlowReader reader(acceptor.accept(), 8e6);
    const auto local = ours.local_endpoint();
    const auto remote = ours.remote_endpoint();
    auto conn = ice::turn_tcp_conn::TurnStreamConn::create(std::move(ours), {local.address(), local.port()},
                                                           {remote.address(), remote.port()}, rt.executor(),
                                                           runtime::system_clock());
    std::atomic<bool> stop{false};
    auto flood = [](std::shared_ptr<ice::turn_tcp_conn::TurnStreamConn> c, bool droppable,
                    std::atomic<bool>& stop) -> asio::awaitable<void> {
      std::vector<std::uint8_t> media(1200, 0x11);
      media[0] = 0x40;
      media[1] = 0x02;
      media[2] = static_cast<std::uint8_t>((media.size() - 4) >> 8);
      media[3] = static_cast<std::uint8_t>(media.size() - 4);
      media[4] = droppable ? 0x80 : 0x17;
      media[5] = 0x60;
      while (!stop) {
        if (!co_await c->send_to(media, {})) co_return;
        if (droppable) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      }
    };
    auto control = [](std::shared_ptr<ice::turn_tcp_conn::TurnStreamConn> c,
                      std::atomic<bool>& stop) -> asio::awaitable<void> {
      std::vector<std::uint8_t> frame(16, 0);
      frame[0] = 0x40;
      frame[1] = 0x01;
      frame[3] = 12;
      asio::steady_timer timer(co_await asio::this_coro::executor);
      while (!stop) {
        const std::int64_t now = Clock::now().time_since_epoch().count();
        std::memcpy(frame.data() + 8, &now, 8);
        if (!co_await c->send_to(frame, {})) co_return;
        timer.expires_after(20ms);
        co_await timer.async_wait(asio::use_awaitable);
      }
    };
    rt.spawn(flood(conn, droppable, stop));
    rt.spawn(control(conn, stop));
    std::this_thread::sleep_for(3s);
    stop = true;
    auto latencies = reader.latencies_ms();
    (void)run_on(rt, [](std::shared_ptr<ice::turn_tcp_conn::TurnStreamConn> c) -> asio::awaitable<bool> {
      co_return bool(co_await c->close());
    }(conn));
    if (latencies.empty()) return state.SkipWithError("no control frame arrived");
    std::sort(latencies.begin(), latencies.end());
    state.SetIterationTime(3);
    state.counters["p50_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
    state.counters["control_frames"] = static_cast<double>(latencies.size());
    state.counters["media_dropped"] = static_cast<double>(conn->dropped_media());
  }
}

BENCHMARK(ControlFrameLatency)->Arg(1)->Arg(0)->ArgName("droppable_media")->UseManualTime()->Iterations(1);

}  // namespace
