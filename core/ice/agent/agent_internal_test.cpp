#include "core/ice/agent/agent_internal.hpp"

#include <gtest/gtest.h>

#include "core/ice/candidate/candidate_socket.hpp"
#include "core/net/fake_conn_test_support.hpp"
#include "core/runtime/test_loop.hpp"

namespace zv::ice {
namespace {

using namespace std::chrono_literals;
using State = ConnectionState;

CandidatePtr host(std::string address, std::uint16_t port) {
  return *CandidateHostConfig{{"", "udp", std::move(address), port, 1, 0, ""}}.new_candidate_host();
}

// An agent on the manual clock that records what its handlers see.
struct InternalFixture {
  explicit InternalFixture(AgentConfig config = {}) : agent(AgentInternal::create(loop.executor(), loop.clock(), config)) {
    agent->on_connection_state_change([this](State s) {
      states.push_back(s);
      candidates_at_state.push_back(agent->local_candidates().size());
    });
  }
  ~InternalFixture() { (void)agent->close(); loop.run_ready(); }

  void start(bool controlling = true) {
    ASSERT_TRUE(agent->start_connectivity_checks(controlling, "rufrag", "rpwd-0123456789ab"));
    loop.run_ready();
  }

  runtime::TestLoop loop;
  std::shared_ptr<AgentInternal> agent;
  std::vector<State> states;
  std::vector<std::size_t> candidates_at_state;
};

TEST(AgentOwnership, AnAgentNobodyClosesIsReleasedAndItsChecksEnd) {
  runtime::TestLoop loop;
  auto agent = AgentInternal::create(loop.executor(), loop.clock(), AgentConfig{});
  ASSERT_TRUE(agent->start_connectivity_checks(true, "rufrag", "rpwd-0123456789ab"));
  loop.run_ready();
  const std::weak_ptr<AgentInternal> weak = agent;
  agent.reset();
  EXPECT_TRUE(weak.expired()) << "the check loop holds the agent";
  loop.run_ready();
  EXPECT_EQ(loop.clock()->sleepers(), 0u) << "the check loop still waits";
}

TEST(AgentOwnership, ACandidateAddedAfterCloseIsClosedAtOnce) {
  InternalFixture f;
  ASSERT_TRUE(f.agent->close());
  auto conn = std::make_shared<net::testing::FakeConn>(net::testing::addr("10.0.0.1", 5000));
  CandidateHostConfig config;
  config.base = {"", "udp", "10.0.0.1", 5000, 1, 0, "", conn};
  auto candidate = *std::move(config).new_candidate_host();
  f.agent->add_candidate(candidate);
  f.loop.run_ready();
  EXPECT_TRUE(f.agent->local_candidates().empty());
  EXPECT_TRUE(candidate->socket()->is_closed());
  candidate.reset();
  EXPECT_EQ(conn.use_count(), 1) << "a receive loop still holds the socket";
}

TEST(AgentLoop, IntervalPerObservedState) {
  AgentTimings t = resolve_timings(AgentConfig{});
  EXPECT_EQ(check_loop_interval(State::Unspecified, t), 200ms);
  t.check_interval = 50ms;
  EXPECT_EQ(check_loop_interval(State::New, t), 50ms);
  EXPECT_EQ(check_loop_interval(State::Checking, t), 50ms);
  EXPECT_EQ(check_loop_interval(State::Connected, t), 200ms);  // keepalive 2 s does not lengthen it
  EXPECT_EQ(check_loop_interval(State::Unspecified, t), 200ms);
  t.keepalive_interval = 80ms;
  EXPECT_EQ(check_loop_interval(State::Disconnected, t), 80ms);
  t.disconnected_timeout = 30ms;
  EXPECT_EQ(check_loop_interval(State::Unspecified, t), 30ms);
  t = resolve_timings(AgentConfig{});
  t.check_interval = t.disconnected_timeout = t.failed_timeout = 0s;
  EXPECT_EQ(check_loop_interval(State::Checking, t), 200ms);
}

TEST(AgentLoop, LivenessThresholdsAreStrict) {
  AgentTimings t = resolve_timings(AgentConfig{});  // disconnected 5 s, failed 25 s
  struct Case {
    Duration disconnected, failed, silence;
    State expected;
  };
  const Case cases[] = {
      {5s, 25s, 0s, State::Connected},
      {5s, 25s, 5s, State::Connected},
      {5s, 25s, 5s + 1ms, State::Disconnected},
      {5s, 25s, 30s, State::Disconnected},
      {5s, 25s, 30s + 1ms, State::Failed},
      {5s, 0s, 1h, State::Disconnected},  // no failed time-out: never Failed
      {0s, 25s, 25s + 1ms, State::Failed},  // the total is the failed time-out alone
      {0s, 25s, 25s, State::Connected},
  };
  for (const auto& c : cases) {
    t.disconnected_timeout = c.disconnected;
    t.failed_timeout = c.failed;
    EXPECT_EQ(liveness_verdict(c.silence, t), c.expected) << c.silence.count();
  }
}

TEST(AgentStates, CheckingFailsJustAfterBothTimeouts) {
  InternalFixture f;
  f.agent->add_candidate(host("192.0.2.1", 5000));
  f.start();
  EXPECT_EQ(f.states, std::vector{State::Checking});
  f.loop.advance(30s);  // exactly failed + disconnected: not beyond
  EXPECT_EQ(f.agent->connection_state(), State::Checking);
  f.loop.advance(200ms);
  EXPECT_EQ(f.states, (std::vector{State::Checking, State::Failed}));
  // Candidates are gone before the handler learns of Failed.
  EXPECT_EQ(f.candidates_at_state.back(), 0u);
  f.loop.advance(1min);
  EXPECT_EQ(f.states.size(), 2u);
}

TEST(AgentStates, SelectedPairGoesDisconnectedFailedAndRecovers) {
  InternalFixture f;
  f.start();
  auto pair = std::make_shared<CandidatePair>(host("192.0.2.1", 5000), host("192.0.2.2", 6000), true);
  f.agent->set_selected_pair(pair);
  f.loop.run_ready();
  EXPECT_TRUE(pair->nominated.load());
  f.loop.advance(5s);
  EXPECT_EQ(f.agent->connection_state(), State::Connected);
  f.loop.advance(200ms);
  EXPECT_EQ(f.agent->connection_state(), State::Disconnected);
  f.agent->note_received(*pair->remote);
  f.loop.advance(200ms);
  EXPECT_EQ(f.agent->connection_state(), State::Connected);
  // Wall-clock jumps do not count as silence.
  f.loop.clock()->set_wall(f.loop.clock()->wall_now() + 1h);
  f.loop.advance(29800ms);  // 30 s since the last receipt: not beyond
  EXPECT_EQ(f.agent->connection_state(), State::Disconnected);
  f.loop.advance(200ms);
  EXPECT_EQ(f.states, (std::vector{State::Checking, State::Connected, State::Disconnected, State::Connected,
                                   State::Disconnected, State::Failed}));
}

TEST(AgentStates, StartIsRefusedWithoutChange) {
  struct Case {
    std::string ufrag, pwd;
    ErrorKind error;
  };
  const Case cases[] = {{"", "rpwd", ErrorKind::ErrRemoteUfragEmpty}, {"rufrag", "", ErrorKind::ErrRemotePwdEmpty}};
  for (const auto& c : cases) {
    InternalFixture f;
    const auto started = f.agent->start_connectivity_checks(true, c.ufrag, c.pwd);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), Error(c.error));
    f.loop.run_ready();
    EXPECT_EQ(f.agent->connection_state(), State::New);
    EXPECT_FALSE(f.agent->is_controlling());
    EXPECT_EQ(f.loop.clock()->sleepers(), 0u);  // no check loop
  }
  InternalFixture f;
  f.start(true);
  const auto again = f.agent->start_connectivity_checks(false, "other", "other-pwd");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), Error(ErrorKind::ErrMultipleStart));
  EXPECT_TRUE(f.agent->is_controlling());
  EXPECT_EQ(f.agent->credentials().remote_ufrag, "rufrag");
}

TEST(AgentStates, AnExpectedRoleNamesTheAgentUntilTheChecksStart) {
  InternalFixture f;
  f.agent->add_candidate(host("10.0.0.1", 5000));
  f.agent->add_remote_candidate(host("10.0.0.2", 6000));
  EXPECT_EQ(f.agent->name(), "controlled");
  f.agent->expect_role(true);
  EXPECT_EQ(f.agent->name(), "controlling") << "the offerer's gathering lines carry its role";
  const auto pairs = f.agent->checklist();
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_TRUE(pairs[0]->controlling.load()) << "a pair formed before carries it too";
  f.start(false);
  f.agent->expect_role(true);
  EXPECT_EQ(f.agent->name(), "controlled") << "the role the checks started in stays";
}

TEST(AgentStates, RepeatedStateIsOneEvent) {
  InternalFixture f;
  f.agent->update_connection_state(State::Checking);
  f.agent->update_connection_state(State::Checking);
  f.loop.run_ready();
  EXPECT_EQ(f.states, std::vector{State::Checking});
}

TEST(AgentStates, HandlerMayCallBackIntoTheAgent) {
  InternalFixture f;
  f.agent->on_connection_state_change([&](State s) {
    f.states.push_back(s);
    if (s == State::Checking) {
      EXPECT_TRUE(f.agent->close());
      f.agent->update_connection_state(State::Failed);
    }
  });
  f.start();
  f.loop.advance(1s);
  EXPECT_EQ(f.states, (std::vector{State::Checking, State::Closed}));
  EXPECT_EQ(f.loop.clock()->sleepers(), 0u);  // the check loop ended with the close
}

TEST(AgentStates, CloseOnceThenClosed) {
  InternalFixture f;
  f.start();
  ASSERT_TRUE(f.agent->close());
  const auto again = f.agent->close();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), Error(ErrorKind::ErrClosed));
  const auto restarted = f.agent->restart("", "");
  ASSERT_FALSE(restarted);
  EXPECT_EQ(restarted.error(), Error(ErrorKind::ErrClosed));
  f.loop.advance(1s);
  EXPECT_EQ(f.states, (std::vector{State::Checking, State::Closed}));
}

TEST(AgentStates, RestartCredentials) {
  struct Case {
    std::string ufrag, pwd;
    std::optional<ErrorKind> error;
  };
  const Case cases[] = {
      {"", "", std::nullopt},
      {"abc", "0123456789abcdef", std::nullopt},
      {"ab", "0123456789abcdef", ErrorKind::ErrLocalUfragInsufficientBits},
      {"abc", "0123456789abcde", ErrorKind::ErrLocalPwdInsufficientBits},
  };
  for (const auto& c : cases) {
    InternalFixture f;
    const auto restarted = f.agent->restart(c.ufrag, c.pwd);
    const Credentials creds = f.agent->credentials();
    if (c.error) {
      ASSERT_FALSE(restarted);
      EXPECT_EQ(restarted.error(), Error(*c.error));
      EXPECT_EQ(creds.local_ufrag, "");
      continue;
    }
    ASSERT_TRUE(restarted);
    EXPECT_EQ(creds.local_ufrag.size(), c.ufrag.empty() ? 16u : c.ufrag.size());
    EXPECT_EQ(creds.local_pwd.size(), c.pwd.empty() ? 32u : c.pwd.size());
    EXPECT_EQ(f.agent->connection_state(), State::New);  // a fresh agent stays New
  }
}

TEST(AgentStates, RestartOfConnectedAgentForgetsThePeer) {
  InternalFixture f;
  f.start();
  f.agent->add_remote_candidate(host("192.0.2.2", 6000));
  f.agent->set_selected_pair(
      std::make_shared<CandidatePair>(host("192.0.2.1", 5000), host("192.0.2.2", 6000), true));
  ASSERT_TRUE(f.agent->restart("", ""));
  f.loop.run_ready();
  EXPECT_EQ(f.agent->selected_pair(), nullptr);
  EXPECT_TRUE(f.agent->remote_candidates().empty());
  EXPECT_EQ(f.agent->credentials().remote_ufrag, "");
  EXPECT_EQ(f.states, (std::vector{State::Checking, State::Connected, State::Checking}));
}

TEST(AgentEvents, CandidatesAndSelectedPairsReachTheirHandlers) {
  InternalFixture f;
  std::vector<CandidatePtr> seen;
  std::vector<std::pair<CandidatePtr, CandidatePtr>> pairs;
  f.agent->on_candidate([&](const CandidatePtr& c) { seen.push_back(c); });
  f.agent->on_selected_candidate_pair_change(
      [&](const CandidatePtr& l, const CandidatePtr& r) { pairs.emplace_back(l, r); });
  const auto local = host("192.0.2.1", 5000);
  f.agent->notify_candidate(local);
  f.agent->notify_candidate(nullptr);  // end of gathering
  auto pair = std::make_shared<CandidatePair>(local, host("192.0.2.2", 6000), true);
  f.agent->set_selected_pair(pair);
  f.agent->set_selected_pair(pair);
  f.agent->set_selected_pair(nullptr);
  f.loop.run_ready();
  EXPECT_EQ(seen, (std::vector<CandidatePtr>{local, nullptr}));
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], std::pair(pair->local, pair->remote));
}

}  // namespace
}  // namespace zv::ice
