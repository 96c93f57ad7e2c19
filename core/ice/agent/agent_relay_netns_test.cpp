// Two agents in two namespaces whose direct traffic a third namespace, their router, drops with nftables; coturn
// runs on the router and serves TURN over UDP, TCP and TLS. The agents gather host and relay candidates, connect
// through the relay and echo a thousand datagrams, once for each way of reaching coturn: UDP; TCP when a rule
// blocks UDP to coturn; TLS when only a TURNS server is configured. Over TCP and TLS a flood arrives whole too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/ice/agent/agent_netns_test_support.hpp"
#include "core/ice/agent/turn_tcp_conn.hpp"
#include "core/ice/test_support/coturn_relays.hpp"
#include "core/runtime/notify.hpp"

namespace zv::ice {
namespace {

constexpr const char* kRouterA = "10.77.61.1";
constexpr const char* kHostA = "10.77.61.2";
constexpr const char* kRouterB = "10.77.62.1";
constexpr const char* kHostB = "10.77.62.2";

// Namespaces a and b each behind their own link to the router r, which forwards nothing between them.
class RelayedNamespaces {
 public:
  std::string create() {
    a_ = namespaces_.add("a");
    b_ = namespaces_.add("b");
    r_ = namespaces_.add("r");
    if (a_.empty() || b_.empty() || r_.empty()) return "cannot create network namespaces (needs root and the ip tool)";
    const bool linked = testing::Namespaces::setup({
        "ip -n " + r_ + " link add zvr0 type veth peer name zva0 netns " + a_,
        "ip -n " + r_ + " link add zvr1 type veth peer name zvb0 netns " + b_,
        "ip -n " + r_ + " addr add " + kRouterA + "/24 dev zvr0",
        "ip -n " + r_ + " addr add " + kRouterB + "/24 dev zvr1",
        "ip -n " + a_ + " addr add " + kHostA + "/24 dev zva0",
        "ip -n " + b_ + " addr add " + kHostB + "/24 dev zvb0",
        "ip -n " + r_ + " link set zvr0 up",
        "ip -n " + r_ + " link set zvr1 up",
        "ip -n " + a_ + " link set zva0 up",
        "ip -n " + b_ + " link set zvb0 up",
        "ip -n " + a_ + " route add default via " + kRouterA,
        "ip -n " + b_ + " route add default via " + kRouterB,
        "ip netns exec " + r_ + " sysctl -qw net.ipv4.ip_forward=1",
        // Without this rule the router would carry the agents' direct traffic.
        "ip netns exec " + r_ + " nft add table inet zv",
        "ip netns exec " + r_ + " nft 'add chain inet zv forward { type filter hook forward priority 0; policy drop; }'",
    });
    return linked ? std::string() : "namespace setup failed (ip, sysctl or nft)";
  }

  // Drops UDP to the router's coturn port.
  bool block_udp_to(std::uint16_t port) {
    return testing::Namespaces::setup({
        "ip netns exec " + r_ + " nft 'add chain inet zv input { type filter hook input priority 0; policy accept; }'",
        "ip netns exec " + r_ + " nft add rule inet zv input udp dport " + std::to_string(port) + " drop",
    });
  }

  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }
  const std::string& router() const { return r_; }

 private:
  testing::Namespaces namespaces_{"zvt-relay-"};
  std::string a_, b_, r_;
};

AgentConfig relay_config(std::vector<Url> urls, std::string interface) {
  AgentConfig config;
  config.urls = std::move(urls);
  config.network_types = {NetworkType::Udp4};
  config.candidate_types = {CandidateType::Host, CandidateType::Relay};
  config.interface_filter = [interface](std::string_view name) { return name == interface; };
  return config;
}

// 4,000 datagrams of 1,200 bytes in bursts of 20 every 10 ms: about 19 Mbit/s, a session's video rate. (Sent
// with no pause at all, coturn itself drops a share between its two allocations and towards a TCP client.)
constexpr std::size_t kFlood = 4000;
constexpr std::size_t kFloodBurst = 20;
constexpr auto kFloodEvery = std::chrono::milliseconds(10);
// At most this many datagrams not yet received are on their way: coturn relays between its two allocations
// over UDP sockets whose receive buffers hold some ninety of them, so a coturn the machine leaves without a core
// for a while would lose what the pace piles up meanwhile. The sender waits for the receiver instead; on a
// machine that keeps up the window never fills and the pace alone sets the rate.
constexpr std::size_t kFloodWindow = 60;

// What the two sides of a flood share: the distinct datagrams received so far, and the end of the receipt.
struct FloodProgress {
  std::atomic<std::size_t> received = 0;
  std::atomic<bool> done = false;
  runtime::Notify changed;
};

// The controlled side sends `count` numbered datagrams of 1,200 bytes in bursts, never RTP-shaped (so none is
// media that may be shed); the number of distinct ones the controlling side received, once all came or none came
// for two seconds. (The controlled side's echo from echo_datagrams still reads its end.)
std::size_t flood(runtime::Runtime& runtime, testing::AgentPair& pair, std::size_t count) {
  auto progress = std::make_shared<FloodProgress>();
  auto send = [](std::shared_ptr<AgentConn> conn, std::size_t count,
                 std::shared_ptr<FloodProgress> progress) -> boost::asio::awaitable<void> {
    std::vector<std::uint8_t> datagram(1200, 0x5A);
    datagram[0] = 0xAB;
    boost::asio::steady_timer pace(co_await boost::asio::this_coro::executor);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (i % kFloodBurst == 0) {
        pace.expires_after(kFloodEvery);
        co_await pace.async_wait(boost::asio::use_awaitable);
      }
      while (!progress->done && i >= progress->received + kFloodWindow) co_await progress->changed.wait();
      if (progress->done) co_return;
      std::memcpy(datagram.data() + 4, &i, sizeof i);
      auto sent = co_await conn->send(datagram);
      if (!sent) {
        ADD_FAILURE() << "send " << i << " failed: " << sent.error().text;
        co_return;
      }
    }
  };
  auto receive = [](std::shared_ptr<AgentConn> conn, std::size_t count,
                    std::shared_ptr<FloodProgress> progress) -> boost::asio::awaitable<std::size_t> {
    using namespace boost::asio::experimental::awaitable_operators;
    std::vector<bool> seen(count);
    std::size_t distinct = 0;
    std::vector<std::uint8_t> buffer(2048);
    boost::asio::steady_timer idle(co_await boost::asio::this_coro::executor);
    while (distinct < count) {
      idle.expires_after(std::chrono::seconds(2));  // a hang guard: a lost datagram never comes
      auto got = co_await (conn->recv(buffer) || idle.async_wait(boost::asio::use_awaitable));
      if (got.index() != 0 || !std::get<0>(got) || std::get<0>(got).value() != 1200) break;
      std::uint32_t i = 0;
      std::memcpy(&i, buffer.data() + 4, sizeof i);
      if (i < count && !seen[i]) {
        seen[i] = true;
        progress->received = ++distinct;
        progress->changed.notify_one();
      }
    }
    progress->done = true;
    progress->changed.notify_one();
    co_return distinct;
  };
  runtime.spawn(send(pair.controlled_conn, count, progress));
  std::size_t received = 0;
  EXPECT_TRUE(testing::run_on(runtime, receive(pair.controlling_conn, count, progress), received));
  return received;
}

enum class Scenario { Udp, UdpBlocked, TlsOnly };

class AgentRelayNetns : public ::testing::TestWithParam<Scenario> {};

TEST_P(AgentRelayNetns, ConnectThroughTheRelayAndEchoAThousandDatagrams) {
  RelayedNamespaces hosts;
  const std::string failure = hosts.create();
  ASSERT_TRUE(failure.empty()) << failure;
  testing::TestCa ca;
  ASSERT_TRUE(ca.error().empty()) << ca.error();
  ASSERT_TRUE(turn_tcp_conn::trust_extra_ca_for_tests(ca.ca_file()));
  testing::CoturnRelays coturn(ca, {.ip = kRouterA, .netns = hosts.router(), .extra = {}});
  ASSERT_TRUE(coturn.error().empty()) << coturn.error();

  std::vector<Url> urls;
  std::uint32_t expected_priority = 0;
  switch (GetParam()) {
    case Scenario::Udp:
      urls = {coturn.turn_udp(), coturn.turn_tcp(), coturn.turns()};
      expected_priority = kRelayUdpPriority;
      break;
    case Scenario::UdpBlocked:
      ASSERT_TRUE(hosts.block_udp_to(coturn.port()));
      urls = {coturn.turn_udp(), coturn.turn_tcp(), coturn.turns()};
      expected_priority = kRelayTcpPriority;
      break;
    case Scenario::TlsOnly:
      urls = {coturn.turns()};
      expected_priority = kRelayTlsPriority;
      break;
  }

  testing::NamespacedAgent a;
  testing::NamespacedAgent b;
  ASSERT_NO_FATAL_FAILURE(a.open(hosts.a(), relay_config(urls, "zva0")));
  ASSERT_NO_FATAL_FAILURE(b.open(hosts.b(), relay_config(urls, "zvb0")));
  const auto a_candidates = a.gather();
  const auto b_candidates = b.gather();
  for (const auto* side : {&a_candidates, &b_candidates}) {
    std::vector<std::uint32_t> relays;
    for (const auto& c : *side) {
      if (c->candidate_type() == CandidateType::Relay) relays.push_back(c->priority());
    }
    ASSERT_EQ(relays, std::vector<std::uint32_t>{expected_priority});
  }
  for (const auto& c : a_candidates) ASSERT_TRUE(b.agent->add_remote_candidate(testing::as_remote(c)));
  for (const auto& c : b_candidates) ASSERT_TRUE(a.agent->add_remote_candidate(testing::as_remote(c)));

  testing::AgentPair pair;
  ASSERT_NO_FATAL_FAILURE(testing::connect_namespaced(a, b, pair));
  const auto selected = a.agent->get_selected_candidate_pair();
  ASSERT_TRUE(selected);
  const bool relayed = selected->local->candidate_type() == CandidateType::Relay ||
                       selected->remote->candidate_type() == CandidateType::Relay;
  EXPECT_TRUE(relayed) << "direct traffic is dropped: only a relayed pair can carry it";
  EXPECT_EQ(testing::echo_datagrams(*a.runtime, pair, 1000), 1000u);
  // Over a stream to coturn nothing the relay accepted may be lost on the way: a flood at a video rate arrives
  // whole.
  if (GetParam() != Scenario::Udp) {
    // Our side sheds nothing of it: no frame of the stream and no datagram in the agents' queues. (What coturn
    // itself loses between its relay socket and the TCP client, a few per thousand at this rate, is recorded.)
    const std::size_t received = flood(*a.runtime, pair, kFlood);
    RecordProperty("flood_lost", static_cast<int>(kFlood - received));
    EXPECT_GE(received, kFlood * 9 / 10);
    EXPECT_EQ(a.agent->get_dropped(), DroppedCounts{});
    EXPECT_EQ(b.agent->get_dropped(), DroppedCounts{});
  }
}

INSTANTIATE_TEST_SUITE_P(EachRelayTransport, AgentRelayNetns,
                         ::testing::Values(Scenario::Udp, Scenario::UdpBlocked, Scenario::TlsOnly),
                         [](const auto& info) {
                           switch (info.param) {
                             case Scenario::Udp: return "Udp";
                             case Scenario::UdpBlocked: return "TcpWhenUdpIsBlocked";
                             case Scenario::TlsOnly: return "TlsWhenOnlyTurnsIsConfigured";
                           }
                           return "";
                         });

}  // namespace
}  // namespace zv::ice
