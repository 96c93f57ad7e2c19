#include "core/ice/agent/pinhole_spray.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "core/runtime/test_loop.hpp"
#include "core/stun/stun.hpp"

namespace zv::ice {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::make_address;
using ::testing::ElementsAreArray;

std::vector<std::uint16_t> range(int from, int to) {
  std::vector<std::uint16_t> out;
  for (int p = from; from <= to ? p <= to : p >= to; p += from <= to ? 1 : -1)
    out.push_back(static_cast<std::uint16_t>(p));
  return out;
}

std::vector<std::uint16_t> join(std::initializer_list<std::vector<std::uint16_t>> parts) {
  std::vector<std::uint16_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(PortPrediction, PortsAroundThePeerInOrderWithinTheValidRange) {
  const struct {
    std::uint16_t peer;
    std::vector<std::uint16_t> ports;
  } cases[] = {
      {40000, join({range(40001, 40008), range(39999, 39996), range(40009, 40016)})},
      {1, join({range(2, 9), range(10, 17)})},
      {2, join({range(3, 10), {1}, range(11, 18)})},
      {65535, range(65534, 65531)},
      {65530, join({range(65531, 65535), range(65529, 65526)})},
  };
  for (const auto& c : cases) EXPECT_THAT(predicted_ports(c.peer), ElementsAreArray(c.ports)) << c.peer;
}

CandidatePtr candidate(CandidateType type, const char* ip) {
  CandidateBaseConfig base;
  base.network_name = "udp";
  base.address = ip;
  base.port = 5000;
  base.component = 1;
  Result<CandidatePtr> made = fail(ErrorKind::ErrUnknownType);
  if (type == CandidateType::Host) {
    CandidateHostConfig config;
    config.base = base;
    made = std::move(config).new_candidate_host();
  } else if (type == CandidateType::Relay) {
    CandidateRelayConfig config;
    config.base = base;
    made = std::move(config).new_candidate_relay();
  } else {
    CandidateServerReflexiveConfig config;
    config.base = base;
    made = std::move(config).new_candidate_server_reflexive();
  }
  EXPECT_TRUE(made);
  return *made;
}

TEST(PinholeSpray, ChoosesOnlyRoutableIpv4ServerReflexivePairsOnce) {
  using T = CandidateType;
  const struct {
    T local;
    T remote;
    const char* remote_ip;
    bool sprays;
  } cases[] = {
      {T::ServerReflexive, T::ServerReflexive, "203.0.113.5", true},
      {T::Host, T::ServerReflexive, "203.0.113.5", false},
      {T::ServerReflexive, T::Host, "203.0.113.5", false},
      {T::Relay, T::ServerReflexive, "203.0.113.5", false},
      {T::ServerReflexive, T::ServerReflexive, "2001:db8::5", false},
      {T::ServerReflexive, T::ServerReflexive, "192.168.1.5", false},
      {T::ServerReflexive, T::ServerReflexive, "100.64.0.9", false},
  };
  for (const auto& c : cases) {
    CandidatePair pair(candidate(c.local, "198.51.100.1"), candidate(c.remote, c.remote_ip), true);
    EXPECT_EQ(should_spray_symmetric_nat_pinholes(pair), c.sprays) << c.remote_ip;
    EXPECT_FALSE(should_spray_symmetric_nat_pinholes(pair)) << "a pair is sprayed at most once";
  }
}

// Records every send; sends to `failing` ports fail, and each send takes `send_time` on the clock.
class RecordingConn final : public net::DatagramConn {
 public:
  RecordingConn(std::shared_ptr<runtime::Clock> clock, runtime::Clock::Duration send_time,
                std::set<std::uint16_t> failing)
      : clock_(std::move(clock)), send_time_(send_time), failing_(std::move(failing)) {}

  std::vector<std::pair<std::vector<std::uint8_t>, net::SocketAddr>> sent;

  boost::asio::awaitable<net::IoResult<void>> connect(net::SocketAddr) override { co_return net::IoResult<void>{}; }
  boost::asio::awaitable<net::IoResult<std::size_t>> recv(std::span<std::uint8_t>) override { co_return 0; }
  boost::asio::awaitable<net::IoResult<net::Received>> recv_from(std::span<std::uint8_t>) override {
    co_return net::Received{};
  }
  boost::asio::awaitable<net::IoResult<std::size_t>> send(std::span<const std::uint8_t>) override { co_return 0; }
  boost::asio::awaitable<net::IoResult<std::size_t>> send_to(std::span<const std::uint8_t> bytes,
                                                             net::SocketAddr target) override {
    if (send_time_ > runtime::Clock::Duration::zero()) co_await clock_->sleep_for(send_time_);
    if (failing_.contains(target.port)) {
      co_return std::unexpected(net::IoError{net::IoErrorKind::Other, "network unreachable"});
    }
    sent.emplace_back(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), target);
    co_return bytes.size();
  }
  net::IoResult<net::SocketAddr> local_addr() const override { return net::SocketAddr{}; }
  std::optional<net::SocketAddr> remote_addr() const override { return std::nullopt; }
  boost::asio::awaitable<net::IoResult<void>> close() override { co_return net::IoResult<void>{}; }

 private:
  std::shared_ptr<runtime::Clock> clock_;
  runtime::Clock::Duration send_time_;
  std::set<std::uint16_t> failing_;
};

TEST(PortPrediction, BurstGoesOnPastFailedSendsAndDropsTheIpv6Scope) {
  runtime::TestLoop loop;
  RecordingConn conn(loop.clock(), {}, {40001, 40003});
  const std::vector<std::uint8_t> datagram = {1, 2, 3};
  const net::SocketAddr peer{boost::asio::ip::address_v6(make_address("fe80::1").to_v6().to_bytes(), 7), 40000};
  auto burst = [](RecordingConn& c, std::vector<std::uint8_t> d, net::SocketAddr p) -> boost::asio::awaitable<void> {
    co_await send_port_prediction_burst(c, d, p);
  };
  loop.spawn(burst(conn, datagram, peer));
  loop.run_ready();
  ASSERT_EQ(conn.sent.size(), 18u);
  EXPECT_EQ(conn.sent[0].second.port, 40002);
  EXPECT_EQ(conn.sent[1].second.port, 40004);
  for (const auto& [bytes, to] : conn.sent) {
    EXPECT_EQ(bytes, datagram);
    EXPECT_EQ(to.ip.to_v6().scope_id(), 0u);
  }
}

TEST(PinholeSpray, SendsOneBindingIndicationWithinTheTimeLimit) {
  runtime::TestLoop loop;
  // Each send takes 90 ms: five fit into the 500 ms limit, the rest are dropped.
  auto conn = std::make_shared<RecordingConn>(loop.clock(), 90ms, std::set<std::uint16_t>{});
  loop.spawn(spray_symmetric_nat_pinholes(conn, net::SocketAddr{make_address("203.0.113.5"), 40000}, loop.clock()));
  loop.run_ready();
  loop.advance(2s);
  ASSERT_EQ(conn->sent.size(), 5u);
  std::set<std::vector<std::uint8_t>> distinct;
  for (const auto& [bytes, to] : conn->sent) {
    distinct.insert(bytes);
    EXPECT_EQ(to.ip, make_address("203.0.113.5"));
  }
  EXPECT_EQ(distinct.size(), 1u) << "the same message goes to every port";
  auto message = stun::Message::decode(*distinct.begin());
  ASSERT_TRUE(message);
  EXPECT_EQ(message->type(), (stun::MessageType{stun::Method::Binding, stun::MessageClass::Indication}));
  EXPECT_TRUE(stun::Fingerprint::check(*message));
  EXPECT_EQ(message->attributes().size(), 1u);
}

}  // namespace
}  // namespace zv::ice
