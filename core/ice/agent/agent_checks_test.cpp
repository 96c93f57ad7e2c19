// Inbound STUN, connectivity checks and both selectors, on the manual clock with sockets in memory.
#include <gtest/gtest.h>

#include "core/ice/agent/agent_checks_test_support.hpp"
#include "core/ice/agent/agent_transport.hpp"

namespace zv::ice {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using net::testing::FakeConn;
using State = ConnectionState;

TEST(AgentInbound, RoleRulesDropBeforeAnythingElse) {
  struct Case {
    bool agent_controlling;
    PeerRequest request;
    bool answered;
  };
  const Case cases[] = {
      {true, {.controlling = true}, false},                          // both controlling
      {true, {.controlling = false, .use_candidate = true}, false},  // USE-CANDIDATE to the controlling side
      {false, {.controlling = false}, false},                        // both controlled
      {true, {.controlling = false}, true},
      {false, {.controlling = true}, true},
  };
  for (const auto& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.start(c.agent_controlling));
    f.take_sent();
    const auto request = build_request(c.request);
    f.deliver(request, at("10.0.0.9", 7000));  // an unknown sender: an accepted request teaches a prflx candidate
    const auto sent = f.take_sent();
    const bool answered = std::ranges::any_of(sent, [&](const auto& m) { return Fixture::is_response_to(m, request); });
    EXPECT_EQ(answered, c.answered) << c.agent_controlling << c.request.controlling << c.request.use_candidate;
    EXPECT_EQ(f.agent->remote_candidates().size(), c.answered ? 2u : 1u);
  }
}

TEST(AgentInbound, BadCredentialsAreDropped) {
  struct Case {
    std::string username;
    std::string pwd;
  };
  const Case cases[] = {
      {"rufrag:lufrag", std::string(kLocalPwd)},     // the fragments swapped
      {"lufrag:rufrag", std::string(kRemotePwd)},    // signed with the wrong password
      {"lufrag:rufragX", std::string(kLocalPwd)},
  };
  for (const auto& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.start(false));
    f.take_sent();
    f.deliver(build_request({.controlling = true, .username = c.username, .pwd = c.pwd}), at("10.0.0.9", 7000));
    EXPECT_TRUE(f.take_sent().empty()) << c.username;
    EXPECT_EQ(f.agent->remote_candidates().size(), 1u);
  }
}

TEST(AgentInbound, RequestFromUnknownAddressLearnsOnePeerReflexiveCandidate) {
  for (const auto* ip : {"10.0.0.9", "fd00::9"}) {
    Fixture f;
    ASSERT_TRUE(f.start(false));
    const auto source = at(ip, 7000);
    f.deliver(build_request({}), source);
    f.deliver(build_request({}), source);
    const auto remotes = f.agent->remote_candidates();
    std::size_t learned = 0;
    for (const auto& r : remotes) {
      if (r->candidate_type() != CandidateType::PeerReflexive) continue;
      ++learned;
      EXPECT_EQ(r->addr(), source);
      EXPECT_EQ(r->network_type(), source.ip.is_v4() ? NetworkType::Udp4 : NetworkType::Udp6);
    }
    EXPECT_EQ(learned, 1u) << ip;
  }
}

TEST(AgentInbound, SuccessResponsesMatchOnlyTheirRequest) {
  Fixture f;
  ASSERT_TRUE(f.start(true));
  auto sent = f.take_sent();
  ASSERT_FALSE(sent.empty());
  const auto request = sent.front();
  ASSERT_TRUE(Fixture::is_request(request));
  const auto pair = f.agent->checklist().front();

  f.deliver(build_response(request), at("10.0.0.9", 7000));  // no such remote
  f.deliver(build_response(request, kLocalPwd));             // wrong key
  EXPECT_NE(pair->state.load(), CandidatePairState::Succeeded);
  f.deliver(build_response(request));
  EXPECT_EQ(pair->state.load(), CandidatePairState::Succeeded);
}

TEST(AgentInbound, OrdinaryTrafficReachesTheConnectionOnlyFromKnownCandidates) {
  Fixture f;
  ASSERT_TRUE(f.start(false));
  f.conn->deliver({1, 2, 3}, at("10.0.0.9", 7000));
  f.conn->deliver({4, 5, 6, 7}, at("10.0.0.2", 6000));
  f.loop.run_ready();
  std::array<std::uint8_t, 16> buffer{};
  net::IoResult<std::size_t> got = 0;
  auto read = [](std::shared_ptr<AgentConn> conn, std::span<std::uint8_t> out,
                 net::IoResult<std::size_t>* result) -> boost::asio::awaitable<void> {
    *result = co_await conn->recv(out);
  };
  f.loop.spawn(read(f.agent->agent_conn(), buffer, &got));
  f.loop.run_ready();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 4u);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(f.agent->agent_conn()->bytes_received(), 4u);
}

TEST(AgentInbound, SocketIsReadFromTheStartOfTheChecksAndADuplicateIsClosed) {
  Fixture f;
  f.conn->deliver({4, 5, 6, 7}, at("10.0.0.2", 6000));
  f.loop.run_ready();
  EXPECT_EQ(f.remote->last_received().time_since_epoch().count(), 0);  // not read before the start
  ASSERT_TRUE(f.start(false));
  EXPECT_NE(f.remote->last_received().time_since_epoch().count(), 0);

  CandidateHostConfig duplicate_config;
  duplicate_config.base = {"", "udp", "10.0.0.1", 5000, 1, 0, "", std::make_shared<FakeConn>(at("10.0.0.1", 5000))};
  const auto duplicate = *std::move(duplicate_config).new_candidate_host();
  f.agent->add_candidate(duplicate);
  f.loop.run_ready();
  EXPECT_TRUE(duplicate->socket()->is_closed());
  EXPECT_FALSE(f.local->socket()->is_closed());
  EXPECT_EQ(f.agent->local_candidates().size(), 1u);
}

TEST(AgentChecks, PairFailsAfterThePingLimit) {
  for (std::uint16_t limit : {0, 2, 24}) {
    AgentConfig config;
    config.max_binding_requests = limit;
    config.check_interval = 10ms;
    Fixture f(config);
    ASSERT_TRUE(f.start(false));
    const auto pair = f.agent->checklist().front();
    for (int i = 0; i < 200 && pair->state.load() != CandidatePairState::Failed; ++i) f.loop.advance(10ms);
    const auto requests = std::ranges::count_if(f.take_sent(), Fixture::is_request);
    EXPECT_EQ(pair->state.load(), CandidatePairState::Failed);
    EXPECT_EQ(requests, limit + 1) << limit;
  }
}

// A symmetric NAT on the peer's side may give each destination a new port: from the second check of a
// server-reflexive pair on, the ports around the peer's get one burst of indications, once in the pair's life.
TEST(AgentChecks, ServerReflexivePairIsSprayedOnceFromItsSecondCheck) {
  runtime::TestLoop loop;
  AgentConfig config;
  config.check_interval = 10ms;
  auto agent = AgentInternal::create(loop.executor(), loop.clock(), config);
  ASSERT_TRUE(agent->restart(std::string(kLocalUfrag), std::string(kLocalPwd)));
  // Public-looking addresses, but the socket is in memory: nothing leaves the process.
  auto conn = std::make_shared<FakeConn>(at("203.0.113.1", 5000));
  CandidateServerReflexiveConfig local_config;
  local_config.base = {"", "udp", "203.0.113.1", 5000, 1, 0, "", conn};
  local_config.related_address = "10.0.0.1";
  local_config.related_port = 5000;
  agent->add_candidate(*std::move(local_config).new_candidate_server_reflexive());
  CandidateServerReflexiveConfig remote_config;
  remote_config.base = {"", "udp", "198.51.100.7", 6000, 1, 0, "", nullptr};
  agent->add_remote_candidate(*std::move(remote_config).new_candidate_server_reflexive());
  ASSERT_TRUE(agent->start_connectivity_checks(true, std::string(kRemoteUfrag), std::string(kRemotePwd)));
  auto indications = [&] {
    std::vector<std::uint16_t> ports;
    for (const auto& d : conn->sent) {
      auto m = stun::Message::decode(d.bytes);
      if (m && m->type().cls == stun::MessageClass::Indication) ports.push_back(d.addr.port);
    }
    conn->sent.clear();
    return ports;
  };
  loop.run_ready();
  EXPECT_TRUE(indications().empty()) << "the first check does not spray";
  loop.advance(10ms);
  const auto sprayed = indications();
  ASSERT_EQ(sprayed.size(), 20u);
  EXPECT_EQ(sprayed.front(), 6001);
  EXPECT_EQ(sprayed.back(), 6016);
  loop.advance(10ms);
  EXPECT_TRUE(indications().empty()) << "a pair is sprayed once";
  (void)agent->close();
  loop.run_ready();
}

TEST(AgentChecks, PendingRequestsExpireAfterEightSeconds) {
  Fixture f;
  ASSERT_TRUE(f.start(true));
  const auto request = f.take_sent().front();
  f.loop.clock()->advance(7999ms);
  f.agent->discard_expired_binding_requests(f.loop.clock()->monotonic());
  EXPECT_GE(f.agent->pending_binding_requests(), 1u);
  f.loop.clock()->advance(1ms);
  EXPECT_FALSE(f.agent->take_pending_binding_request(request.transaction_id()));
}

TEST(ControlledSelector, NominationSelectsOnlyAPairThatSucceeded) {
  Fixture f;
  ASSERT_TRUE(f.start(false));
  f.take_sent();
  const auto nomination = build_request({.use_candidate = true});
  f.deliver(nomination);
  auto sent = f.take_sent();
  // Not answered yet: a triggered check of that pair goes out instead.
  EXPECT_FALSE(std::ranges::any_of(sent, [&](const auto& m) { return Fixture::is_response_to(m, nomination); }));
  ASSERT_TRUE(std::ranges::any_of(sent, Fixture::is_request));
  EXPECT_EQ(f.agent->selected_pair(), nullptr);

  for (const auto& m : sent) {
    if (Fixture::is_request(m)) f.deliver(build_response(m));
  }
  const auto again = build_request({.use_candidate = true});
  f.deliver(again);
  sent = f.take_sent();
  EXPECT_TRUE(std::ranges::any_of(sent, [&](const auto& m) { return Fixture::is_response_to(m, again); }));
  ASSERT_NE(f.agent->selected_pair(), nullptr);
  EXPECT_EQ(f.agent->connection_state(), State::Connected);
}

// The peer nominated before our own check of the pair had succeeded: the check's success answers that
// nomination at once, with no repetition from the peer and no cycle of ours in between.
TEST(ControlledSelector, AnEarlyNominationIsAnsweredWhenItsCheckSucceeds) {
  Fixture f;
  ASSERT_TRUE(f.start(false));
  f.take_sent();
  const auto nomination = build_request({.use_candidate = true});
  f.deliver(nomination);
  auto sent = f.take_sent();
  ASSERT_TRUE(std::ranges::none_of(sent, [&](const auto& m) { return Fixture::is_response_to(m, nomination); }));
  EXPECT_EQ(f.agent->selected_pair(), nullptr);

  // A success of some other check (a stale transaction) answers nothing.
  f.deliver(build_response(build_request({})));
  EXPECT_TRUE(f.take_sent().empty());

  for (const auto& m : sent) {
    if (Fixture::is_request(m)) f.deliver(build_response(m));
  }
  sent = f.take_sent();
  EXPECT_EQ(std::ranges::count_if(sent, [&](const auto& m) { return Fixture::is_response_to(m, nomination); }), 1);
  ASSERT_NE(f.agent->selected_pair(), nullptr);
  EXPECT_EQ(f.agent->connection_state(), State::Connected);

  // Answered once: a later success of the pair has no nomination left to answer.
  f.loop.advance(2500ms);
  for (const auto& m : f.take_sent()) {
    if (Fixture::is_request(m)) f.deliver(build_response(m));
  }
  EXPECT_TRUE(std::ranges::none_of(f.take_sent(), [&](const auto& m) { return Fixture::is_response_to(m, nomination); }));
}

TEST(ControllingSelector, NominatesTheSucceededPairAndSelectsItWhenAnswered) {
  Fixture f;
  ASSERT_TRUE(f.start(true));
  auto sent = f.take_sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_FALSE(UseCandidateAttr::is_set(sent.front()));
  EXPECT_TRUE(has_controlling(sent.front()));
  f.deliver(build_response(sent.front()));
  f.loop.advance(200ms);
  sent = f.take_sent();
  ASSERT_FALSE(sent.empty());
  const auto nomination = sent.back();
  EXPECT_TRUE(UseCandidateAttr::is_set(nomination));
  EXPECT_EQ(f.agent->selected_pair(), nullptr);
  f.deliver(build_response(nomination));
  ASSERT_NE(f.agent->selected_pair(), nullptr);
  EXPECT_EQ(f.agent->connection_state(), State::Connected);

  // Keepalive: a check request once the pair has been silent for longer than 2 s.
  f.take_sent();
  f.loop.advance(2000ms);
  EXPECT_TRUE(std::ranges::none_of(f.take_sent(), Fixture::is_request));
  f.loop.advance(200ms);
  EXPECT_TRUE(std::ranges::any_of(f.take_sent(), Fixture::is_request));
}

// The peer's check arrives before its candidate: the candidate the check taught is peer-reflexive, whose
// pairs wait 1 s before they may be nominated. Once the signalled candidate names that address, the wait of
// its own type applies (none for a host candidate), and only an unsignalled one keeps the 1 s wait.
TEST(ControllingSelector, ALearnedCandidateThePeerSignalsLaterIsNominatedWithoutThePeerReflexiveWait) {
  for (const bool signalled : {true, false}) {
    Fixture f;
    ASSERT_TRUE(f.start(true));
    f.take_sent();
    const auto peer = at("10.0.0.9", 7000);
    f.deliver(build_request({.controlling = false}), peer);
    // Our checks to the learned address succeed; those to the fixture's other candidate go unanswered.
    auto answer_to_peer = [&] {
      bool nominated = false;
      for (const auto& d : std::exchange(f.conn->sent, {})) {
        auto m = stun::Message::decode(d.bytes);
        if (!m || !Fixture::is_request(*m) || d.addr != peer) continue;
        nominated = nominated || UseCandidateAttr::is_set(*m);
        f.deliver(build_response(*m), peer);
      }
      return nominated;
    };
    f.loop.advance(200ms);
    ASSERT_FALSE(answer_to_peer());
    const auto learned = f.agent->find_remote_candidate(NetworkType::Udp4, peer);
    ASSERT_NE(learned, nullptr);
    ASSERT_EQ(learned->candidate_type(), CandidateType::PeerReflexive);

    if (signalled) {
      CandidateHostConfig config;
      config.base = {"", "udp", "10.0.0.9", 7000, 1, 0, "", nullptr};
      const auto host = *std::move(config).new_candidate_host();
      f.agent->add_remote_candidate(host);
      EXPECT_EQ(learned->candidate_type(), CandidateType::Host);
      EXPECT_EQ(learned->priority(), host->priority());
      EXPECT_EQ(f.agent->remote_candidates().size(), 2u);  // the learned one became it; nothing was added
      f.agent->add_remote_candidate(host);                  // signalled twice: still the one candidate
      EXPECT_EQ(f.agent->remote_candidates().size(), 2u);
    }
    Duration waited = 200ms;
    bool nominated = false;
    while (!nominated && waited < 2s) {
      f.loop.advance(200ms);
      waited += 200ms;
      nominated = answer_to_peer();
    }
    ASSERT_TRUE(nominated) << signalled;
    EXPECT_EQ(waited < 1s, signalled) << waited.count();
    ASSERT_NE(f.agent->selected_pair(), nullptr);
    EXPECT_EQ(f.agent->selected_pair()->remote, learned);
  }
}

TEST(AgentSelection, OnlyTheFirstOfTwoRacingSelectionsWins) {
  Fixture f;
  ASSERT_TRUE(f.start(false));
  CandidateHostConfig other_config;
  other_config.base = {"", "udp", "10.0.0.3", 6000, 1, 0, "", nullptr};
  f.agent->add_remote_candidate(*std::move(other_config).new_candidate_host());
  const auto pairs = f.agent->checklist();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_TRUE(f.agent->select_pair_if_none(pairs[0]));
  EXPECT_FALSE(f.agent->select_pair_if_none(pairs[1]));
  EXPECT_EQ(f.agent->selected_pair(), pairs[0]);
  f.loop.run_ready();
  EXPECT_EQ(std::ranges::count(f.states, State::Connected), 1);
}

TEST(AgentConnection, SendNeedsAUsablePairAndRefusesStun) {
  Fixture f;
  const auto conn = f.agent->agent_conn();
  auto send = [](std::shared_ptr<AgentConn> c, std::vector<std::uint8_t> bytes,
                 net::IoResult<std::size_t>* out) -> boost::asio::awaitable<void> { *out = co_await c->send(bytes); };
  // The same payload behind another datagram in one burst: the burst goes whole or not at all.
  auto send_batch = [](std::shared_ptr<AgentConn> c, std::vector<std::uint8_t> bytes,
                       net::IoResult<void>* out) -> boost::asio::awaitable<void> {
    const std::vector<std::uint8_t> lead{9, 9};
    const std::span<const std::uint8_t> burst[] = {lead, bytes};
    *out = co_await c->send_batch(burst);
  };
  std::vector<std::uint8_t> stun_shaped(20, 0);
  stun_shaped[4] = 0x21, stun_shaped[5] = 0x12, stun_shaped[6] = 0xA4, stun_shaped[7] = 0x42;
  std::vector<std::uint8_t> short_one(stun_shaped.begin(), stun_shaped.end() - 1);
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool pair_failed;
    std::string error;  // empty: sent
  };
  const Case cases[] = {
      {stun_shaped, false, "ErrIceWriteStunMessage"},
      {short_one, false, ""},
      {{1, 2, 3}, true, "no candidate pairs available"},
  };
  for (const auto& c : cases) {
    f.agent->checklist().front()->state.store(c.pair_failed ? CandidatePairState::Failed
                                                            : CandidatePairState::Waiting);
    f.conn->sent.clear();
    const auto before = conn->bytes_sent();
    net::IoResult<std::size_t> result = 0;
    f.loop.spawn(send(conn, c.bytes, &result));
    f.loop.run_ready();
    if (c.error.empty()) {
      ASSERT_TRUE(result);
      EXPECT_EQ(f.conn->sent.size(), 1u);
      EXPECT_EQ(conn->bytes_sent(), before + c.bytes.size());
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text, c.error);
      EXPECT_TRUE(f.conn->sent.empty());
      EXPECT_EQ(conn->bytes_sent(), before);
    }

    f.conn->sent.clear();
    net::IoResult<void> burst;
    f.loop.spawn(send_batch(conn, c.bytes, &burst));
    f.loop.run_ready();
    if (c.error.empty()) {
      ASSERT_TRUE(burst);
      EXPECT_EQ(f.conn->sent.size(), 2u);
      EXPECT_EQ(conn->bytes_sent(), before + 2 * c.bytes.size() + 2);
    } else {
      ASSERT_FALSE(burst);
      EXPECT_EQ(burst.error().text, c.error);
      EXPECT_TRUE(f.conn->sent.empty());
      EXPECT_EQ(conn->bytes_sent(), before);
    }
  }
}

}  // namespace
}  // namespace zv::ice
