#include "core/ice/agent/agent_gather_srflx.hpp"

#include <gtest/gtest.h>

#include "core/ice/agent/agent_gather.hpp"
#include "core/net/datagram_conn.hpp"
#include "core/runtime/test_loop.hpp"
#include "core/runtime/trace.hpp"
#include "core/stun/message.hpp"

namespace zv::ice {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using asio::ip::make_address;
using runtime::Clock;

Url stun_url(const char* text) {
  auto parsed = Url::parse_url(text);
  EXPECT_TRUE(parsed) << text;
  return *parsed;
}

TEST(StunServerList, UdpStunAndTurnServersOnceEach) {
  const auto servers = stun_server_list({stun_url("stun:Stun.Example.org:3478"), stun_url("stun:stun.example.ORG:3478"),
                                         stun_url("stun:stun.example.org:3479"), stun_url("turn:turn.example.org"),
                                         stun_url("turn:tcp.example.org?transport=tcp"), stun_url("stuns:s.example.org"),
                                         stun_url("turns:t.example.org")});
  std::vector<std::string> texts;
  for (const auto& s : servers) texts.push_back(s.text());
  EXPECT_EQ(texts, (std::vector<std::string>{"stun:Stun.Example.org:3478", "stun:stun.example.org:3479",
                                             "turn:turn.example.org:3478?transport=udp"}));
}

TEST(FakeIp, RangesOfProxySoftware) {
  for (const char* ip : {"198.18.0.1", "198.19.255.1", "6.6.1.2", "10.10.10.10"}) {
    EXPECT_TRUE(is_fake_ip(make_address(ip))) << ip;
  }
  for (const char* ip : {"198.20.0.1", "198.17.255.255", "6.7.0.1", "10.10.10.11", "2001:db8::1", "::ffff:6.6.1.2"}) {
    EXPECT_FALSE(is_fake_ip(make_address(ip))) << ip;
  }
}

TEST(SrflxPriority, LoweredPerMillisecondUpToACap) {
  const struct {
    Clock::Duration rtt;
    std::uint32_t priority;
  } cases[] = {{0ms, 1694498815}, {999us, 1694498815}, {50ms, 1694242815}, {250ms, 1693218815},
               {1500ms, 1686818815}, {1600ms, 1686818815}};
  for (const auto& c : cases) EXPECT_EQ(srflx_priority(c.rtt), c.priority) << c.rtt.count();
}

TEST(SrflxGatherState, VpnProxiedAndDuplicateAnswers) {
  using V = SrflxGatherState::Verdict;
  const auto a = make_address("203.0.113.1");
  const auto b = make_address("198.51.100.2");
  const struct {
    const char* what;
    Clock::Duration first, second;
    asio::ip::address second_ip;
    V verdict;
  } cases[] = {
      {"slow other address after a direct one", 30ms, 120ms, b, V::VpnProxied},
      {"not slow enough", 30ms, 110ms, b, V::Keep},
      {"the fastest was no direct answer", 101ms, 900ms, b, V::Keep},
      {"exactly the ceiling counts as direct", 100ms, 1200ms, b, V::VpnProxied},
      {"the same address twice", 30ms, 500ms, a, V::Duplicate},
      {"a slow answer first survives a fast one", 500ms, 20ms, b, V::Keep},
  };
  for (const auto& c : cases) {
    SrflxGatherState state;
    EXPECT_EQ(state.judge(a, c.first).verdict, V::Keep) << c.what;
    const auto second = state.judge(c.second_ip, c.second);
    EXPECT_EQ(second.verdict, c.verdict) << c.what;
    if (c.verdict == V::VpnProxied) {
      EXPECT_EQ(second.fastest_ip, a);
      EXPECT_EQ(second.fastest_rtt, c.first);
    }
    // A dropped address still counts as seen.
    EXPECT_EQ(state.judge(c.second_ip, 1ms).verdict, V::Duplicate) << c.what;
  }
}

// A STUN server of the test's own on loopback: answers each Binding request as its script says.
struct Answer {
  enum Kind { Mapped, Silent, Garbage, FromElsewhere } kind = Mapped;
  Clock::Duration delay{};
  std::string mapped_ip = "203.0.113.1";
};

class SrflxGathering : public ::testing::Test {
 protected:
  // A server that answers as `answer`; returns its URL.
  Url server(Answer answer) {
    auto socket = net::bind_udp(loop_.executor(), {make_address("127.0.0.1"), 0});
    EXPECT_TRUE(socket);
    auto spoofer = net::bind_udp(loop_.executor(), {make_address("127.0.0.1"), 0});
    const auto port = (*socket)->local_addr()->port;
    servers_.push_back(*socket);
    servers_.push_back(*spoofer);
    loop_.spawn(serve(*socket, *spoofer, answer, loop_.clock(), requests_));
    return stun_url(("stun:127.0.0.1:" + std::to_string(port)).c_str());
  }

  static asio::awaitable<void> serve(std::shared_ptr<net::DatagramConn> socket,
                                     std::shared_ptr<net::DatagramConn> spoofer, Answer answer,
                                     std::shared_ptr<runtime::ManualClock> clock, std::size_t& requests) {
    std::vector<std::uint8_t> buffer(1500);
    for (;;) {
      auto got = co_await socket->recv_from(buffer);
      if (!got) co_return;
      ++requests;
      auto request = stun::Message::decode(std::span(buffer.data(), got->size));
      if (!request || answer.kind == Answer::Silent) continue;
      co_await clock->sleep_for(answer.delay);
      auto response = stun::Message::build(
          stun::MessageType{stun::Method::Binding, stun::MessageClass::SuccessResponse}, request->transaction_id(),
          stun::XorMappedAddress{{make_address(answer.mapped_ip), 40000}});
      std::vector<std::uint8_t> bytes(response->raw().begin(), response->raw().end());
      if (answer.kind == Answer::Garbage) bytes.resize(bytes.size() - 3);
      auto& from = answer.kind == Answer::FromElsewhere ? spoofer : socket;
      (void)co_await from->send_to(bytes, got->from);
    }
  }

  std::vector<CandidatePtr> gather(std::vector<Url> urls, Clock::Duration run_for = 4s,
                                   std::vector<NetworkType> types = {NetworkType::Udp4}) {
    GatherParams p;
    p.internal = internal_;
    p.candidate_types = {CandidateType::ServerReflexive};
    p.network_types = std::move(types);
    p.urls = std::move(urls);
    loop_.spawn(run_gathering(std::move(p)));
    for (auto t = Clock::Duration{}; t < run_for; t += 5ms) loop_.advance(5ms);
    return seen_;
  }

  void SetUp() override {
    internal_->on_candidate([this](const CandidatePtr& c) { seen_.push_back(c); });
  }
  void TearDown() override {
    (void)internal_->close();
    loop_.run_ready();
  }

  runtime::TestLoop loop_;
  std::shared_ptr<AgentInternal> internal_ = AgentInternal::create(loop_.executor(), loop_.clock(), AgentConfig{});
  std::vector<CandidatePtr> seen_;
  std::vector<std::shared_ptr<net::DatagramConn>> servers_;
  std::size_t requests_ = 0;
};

TEST_F(SrflxGathering, OneServerGivesTheMappedAddressAtTheDefaultPriority) {
  const auto seen = gather({server({Answer::Mapped, 40ms})});
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_TRUE(seen[0]);
  EXPECT_EQ(seen[1], nullptr);
  EXPECT_EQ(seen[0]->candidate_type(), CandidateType::ServerReflexive);
  EXPECT_EQ(seen[0]->address(), "203.0.113.1");
  EXPECT_EQ(seen[0]->port(), 40000);
  EXPECT_EQ(seen[0]->priority(), 1694498815u);
  ASSERT_TRUE(seen[0]->related_address());
  EXPECT_EQ(seen[0]->related_address()->address, "0.0.0.0");
  EXPECT_EQ(seen[0]->related_address()->port, seen[0]->conn()->local_addr()->port);
}

TEST_F(SrflxGathering, EachPassAsksTheAddressLiteralsOfItsOwnFamilyOnly) {
  runtime::trace::Capture trace;
  const auto seen = gather({server({Answer::Mapped, 10ms})}, 4s, {NetworkType::Udp4, NetworkType::Udp6});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]->network_type(), NetworkType::Udp4);
  EXPECT_EQ(requests_, 1u);
  for (const auto& e : trace.events()) EXPECT_FALSE(e.message.contains("failed to resolve stun host")) << e.message;
}

TEST_F(SrflxGathering, SeveralServersRankByRoundTripAndDropTheTunnelledAnswer) {
  runtime::trace::Capture trace;
  const auto seen = gather({server({Answer::Mapped, 50ms, "203.0.113.1"}), server({Answer::Mapped, 200ms, "198.51.100.2"}),
                            server({Answer::Mapped, 300ms, "203.0.113.1"})});
  ASSERT_EQ(seen.size(), 2u) << "one candidate: the tunnelled answer and the repeated address are dropped";
  EXPECT_EQ(seen[0]->priority(), 1694242815u);
  bool logged = false;
  for (const auto& e : trace.events()) {
    logged |= e.message.starts_with("[controlled]: skipping slow VPN-proxied srflx 198.51.100.2:40000 via 127.0.0.1:") &&
              e.message.ends_with("(200ms vs direct 203.0.113.1 50ms)");
  }
  EXPECT_TRUE(logged);
}

TEST_F(SrflxGathering, ASilentServerIsAskedOnTheRetransmissionScheduleThenGivenUp) {
  runtime::trace::Capture trace;
  const Url silent = server({Answer::Silent});
  const auto seen = gather({silent}, 2900ms);
  EXPECT_EQ(requests_, 3u) << "requests at 0, 500 and 1500 ms";
  EXPECT_TRUE(seen.empty()) << "still waiting";
  loop_.advance(200ms);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0], nullptr);
  EXPECT_EQ(trace.find("[controlled]: could not get server reflexive address udp4 " + silent.text() +
                       ": no answer within 3s").size(), 1u);
}

TEST_F(SrflxGathering, OnlyTheServersWellFormedAnswerCounts) {
  runtime::trace::Capture trace;
  // An answer from another port is ignored (the query runs out of time); a truncated one ends the query.
  const auto seen = gather({server({Answer::FromElsewhere, 10ms}), server({Answer::Garbage, 10ms})});
  EXPECT_EQ(seen.size(), 1u);
  std::size_t warnings = 0;
  for (const auto& e : trace.events()) warnings += e.message.starts_with("[controlled]: could not get server reflexive address");
  EXPECT_EQ(warnings, 2u);
}

}  // namespace
}  // namespace zv::ice
