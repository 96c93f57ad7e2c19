// Relay gathering against coturn on loopback, serving TURN over UDP, TCP and TLS at once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "core/ice/agent/agent_gather.hpp"
#include "core/ice/agent/agent_gather_relay.hpp"
#include "core/ice/agent/turn_tcp_conn.hpp"
#include "core/ice/candidate/candidate_socket.hpp"
#include "core/ice/test_support/coturn_relays.hpp"
#include "core/net/datagram_conn.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/trace.hpp"
#include "core/turn/client/owned_relay_conn.hpp"

namespace zv::ice {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using asio::ip::make_address;

constexpr auto kGuard = 60s;

class RelayGathering : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ca_ = new testing::TestCa();
    ASSERT_TRUE(ca_->error().empty()) << ca_->error();
    ASSERT_TRUE(turn_tcp_conn::trust_extra_ca_for_tests(ca_->ca_file()));
    coturn_ = new testing::CoturnRelays(*ca_, {});
  }
  static void TearDownTestSuite() {
    delete coturn_;
    delete ca_;
  }
  void SetUp() override { ASSERT_TRUE(coturn_->error().empty()) << coturn_->error(); }
  void TearDown() override {
    if (internal_) (void)internal_->close();
  }

  // Gathers relay candidates from `urls`; with a manual clock no head start or time limit ever runs out, so only
  // failures and wins move the race on. Returns once the end marker came.
  std::vector<CandidatePtr> gather(std::vector<Url> urls, bool manual_clock = true) {
    clock_ = manual_clock ? std::shared_ptr<runtime::Clock>(std::make_shared<runtime::ManualClock>())
                          : runtime::system_clock();
    internal_ = AgentInternal::create(runtime_->executor(), clock_, AgentConfig{});
    internal_->on_candidate([this](const CandidatePtr& c) {
      std::lock_guard lock(mutex_);
      seen_.push_back(c);
      changed_.notify_all();
    });
    GatherParams p;
    p.internal = internal_;
    p.candidate_types = {CandidateType::Relay};
    p.urls = std::move(urls);
    runtime_->spawn(run_gathering(std::move(p)));
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, kGuard, [&] { return !seen_.empty() && seen_.back() == nullptr; }))
        << "gathering did not end";
    return seen_;
  }

  // One datagram out through the relay to a loopback peer and its answer back.
  void expect_relays(const CandidatePtr& relay) {
    auto peer = net::bind_udp(runtime_->executor(), {make_address("127.0.0.1"), 0});
    ASSERT_TRUE(peer);
    auto round_trip = [](std::shared_ptr<net::DatagramConn> relay, std::shared_ptr<net::DatagramConn> peer,
                         std::promise<bool> done) -> asio::awaitable<void> {
      const std::vector<std::uint8_t> hello = {0xAB, 1, 2, 3};
      std::vector<std::uint8_t> buffer(1500);
      bool ok = bool(co_await relay->send_to(hello, *peer->local_addr()));
      auto at_peer = co_await peer->recv_from(buffer);
      ok = ok && at_peer && at_peer->size == hello.size() && at_peer->from == *relay->local_addr();
      if (at_peer) (void)co_await peer->send_to(hello, at_peer->from);
      auto back = co_await relay->recv_from(buffer);
      done.set_value(ok && back && back->size == hello.size());
    };
    std::promise<bool> done;
    auto result = done.get_future();
    runtime_->spawn(round_trip(relay->conn(), *peer, std::move(done)));
    ASSERT_EQ(result.wait_for(kGuard), std::future_status::ready);
    EXPECT_TRUE(result.get());
  }

  static Url with_password(Url url, std::string password) {
    url.password = std::move(password);
    return url;
  }

  static testing::TestCa* ca_;
  static testing::CoturnRelays* coturn_;
  std::unique_ptr<runtime::Runtime> runtime_ = std::move(*runtime::Runtime::create(3, "relay-itest"));
  std::shared_ptr<runtime::Clock> clock_;
  std::shared_ptr<AgentInternal> internal_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CandidatePtr> seen_;
};

testing::TestCa* RelayGathering::ca_ = nullptr;
testing::CoturnRelays* RelayGathering::coturn_ = nullptr;

TEST_F(RelayGathering, EachTransportAloneGivesARelayCandidateThatRelays) {
  const struct {
    const char* what;
    Url url;
    std::uint32_t priority;
    const char* related;
  } cases[] = {
      {"udp", coturn_->turn_udp(), 16777215, "0.0.0.0"},
      {"tcp", coturn_->turn_tcp(), 8388863, "127.0.0.1"},
      {"tls", coturn_->turns(), 4194559, "127.0.0.1"},
      {"tls by name", coturn_->turns("localhost"), 4194559, nullptr},
  };
  for (const auto& c : cases) {
    seen_.clear();
    const auto seen = gather({c.url});
    ASSERT_EQ(seen.size(), 2u) << c.what;
    const CandidatePtr& relay = seen[0];
    ASSERT_TRUE(relay) << c.what;
    EXPECT_EQ(relay->candidate_type(), CandidateType::Relay) << c.what;
    EXPECT_EQ(relay->network_type(), NetworkType::Udp4) << c.what;
    EXPECT_EQ(relay->address(), "127.0.0.1") << c.what;
    EXPECT_EQ(relay->priority(), c.priority) << c.what;
    ASSERT_TRUE(relay->related_address()) << c.what;
    if (c.related) {
      EXPECT_EQ(relay->related_address()->address, c.related) << c.what;
    }
    expect_relays(relay);
    (void)internal_->close();
  }
}

TEST_F(RelayGathering, ARefusedUdpAllocationStartsTcpAtOnce) {
  runtime::trace::Capture trace;
  const auto seen = gather({with_password(coturn_->turn_udp(), "wrong"), coturn_->turn_tcp()});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]->priority(), 8388863u);
  bool failed = false;
  for (const auto& e : trace.events()) failed |= e.message.starts_with("[controlled]: Failed to allocate on turn.Client");
  EXPECT_TRUE(failed);
}

TEST_F(RelayGathering, TlsWaitsForTheTcpAttemptsNotTheUdpOnes) {
  // Both plain kinds refused: TLS goes once TCP has failed, long before its head start.
  const auto seen = gather({with_password(coturn_->turn_udp(), "wrong"), with_password(coturn_->turn_tcp(), "wrong"),
                            coturn_->turns()});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]->priority(), 4194559u);
}

TEST_F(RelayGathering, AWinnerStopsTheAttemptsThatWait) {
  // UDP wins at once; TCP and TLS, waiting out their head starts, never connect.
  const auto seen = gather({coturn_->turn_udp(), coturn_->turn_udp(), coturn_->turn_tcp(), coturn_->turns()});
  ASSERT_EQ(seen.size(), 2u) << "two copies of one URL race, one candidate comes out";
  EXPECT_EQ(seen[0]->priority(), 16777215u);
}

TEST_F(RelayGathering, AnUnusableUrlCostsOnlyItsOwnAttempt) {
  runtime::trace::Capture trace;
  const auto seen = gather({with_password(coturn_->turn_udp(), ""), coturn_->turn_tcp()});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]->priority(), 8388863u) << "the unusable UDP URL counts as failed: TCP starts at once";
  EXPECT_EQ(trace.find("[controlled]: Failed to gather relay candidates: password is empty").size(), 1u);
}

TEST_F(RelayGathering, NoTurnUrlsEndAtOnce) {
  const auto seen = gather({coturn_->stun()});
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(RelayGathering, AnAllocationThatNeverAnswersTimesOut) {
  // A TCP listener that takes the connection and says nothing; the 7 s limit runs on the real clock.
  asio::io_context io;
  asio::ip::tcp::acceptor silent(io, {make_address("127.0.0.1"), 0});
  Url url = coturn_->turn_tcp();
  url.port = silent.local_endpoint().port();
  runtime::trace::Capture trace;
  const auto seen = gather({url}, false);
  EXPECT_EQ(seen.size(), 1u);
  bool timed_out = false;
  for (const auto& e : trace.events()) {
    timed_out |= e.message.starts_with("[controlled]: Timed out allocating on turn.Client 127.0.0.1:") &&
                 e.message.ends_with(" (7s)");
  }
  EXPECT_TRUE(timed_out);
}

TEST_F(RelayGathering, AStreamThatEndsClosesItsRelayCandidate) {
  auto own_server = std::make_unique<testing::CoturnRelays>(*ca_, testing::CoturnRelays::Options{});
  ASSERT_TRUE(own_server->error().empty()) << own_server->error();
  const auto seen = gather({own_server->turn_tcp()});
  ASSERT_EQ(seen.size(), 2u);
  const CandidatePtr relay = seen[0];
  ASSERT_TRUE(internal_->start_connectivity_checks(true, "remoteufrag", "remotepassword0123456789"));
  auto owned = std::dynamic_pointer_cast<turn::client::OwnedRelayConn>(relay->conn());
  ASSERT_TRUE(owned);
  auto stream = std::dynamic_pointer_cast<turn_tcp_conn::TurnStreamConn>(owned->transport());
  ASSERT_TRUE(stream);
  EXPECT_FALSE(stream->closed().is_closed());
  own_server.reset();
  for (int i = 0; i < 6000 && !relay->socket()->is_closed(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(relay->socket()->is_closed()) << "the relay candidate outlived its server connection";
  EXPECT_TRUE(stream->closed().is_closed());
}

}  // namespace
}  // namespace zv::ice
