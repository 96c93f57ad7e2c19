// The relay-to-direct upgrade on the manual clock: one local host candidate, a remote host candidate (the direct
// pair) and a remote relay candidate (the relayed pair, selected by the test), sockets in memory.
#include <gtest/gtest.h>

#include "core/ice/agent/agent_checks_test_support.hpp"

namespace zv::ice {
namespace {

using namespace std::chrono_literals;
using namespace testing;

const SocketAddress kDirect = at("10.0.0.2", 6000);
const SocketAddress kRelay = at("198.51.100.9", 7000);

struct Sent {
  stun::Message message;
  SocketAddress to;
  runtime::Clock::TimePoint at;
};

struct UpgradeFixture : Fixture {
  explicit UpgradeFixture(AgentConfig config = {}) : Fixture(config) {
    CandidateRelayConfig relay_config;
    relay_config.base = {"", "udp", "198.51.100.9", 7000, 1, 0, "", nullptr};
    relay_config.related_address = "10.0.0.9";
    relay_config.related_port = 7000;
    relay = *std::move(relay_config).new_candidate_relay();
    agent->add_remote_candidate(relay);
    agent->on_selected_candidate_pair_change(
        [this](const CandidatePtr&, const CandidatePtr& r) { selected_remotes.push_back(r->addr()); });
    conn->on_send = [this](const net::testing::Datagram& d) {
      if (auto m = stun::Message::decode(d.bytes)) log.push_back({std::move(*m), d.addr, loop.clock()->monotonic()});
    };
  }

  // Starts the checks and selects the relayed pair, as if it had been nominated; the log starts empty.
  void start_on_relay(bool controlling) {
    ASSERT_TRUE(start(controlling));
    for (const auto& pair : agent->checklist()) {
      if (pair->remote == relay) relayed = pair;
      if (pair->remote == remote) direct = pair;
    }
    ASSERT_TRUE(relayed && direct);
    relayed->state.store(CandidatePairState::Succeeded);
    agent->set_selected_pair(relayed);
    loop.run_ready();
    log.clear();
    selected_remotes.clear();
  }

  // Requests sent to the direct candidate since the log was cleared, nominations or not.
  std::vector<Sent> direct_requests(bool nominations) const {
    std::vector<Sent> out;
    for (const auto& s : log) {
      if (s.to == kDirect && Fixture::is_request(s.message) && UseCandidateAttr::is_set(s.message) == nominations) {
        out.push_back(s);
      }
    }
    return out;
  }

  static stun::Message response_with_software(const stun::Message& request, std::optional<std::string> software) {
    const stun::MessageType type{stun::Method::Binding, stun::MessageClass::SuccessResponse};
    const stun::XorMappedAddress mapped{at("10.0.0.1", 5000)};
    const auto integrity = stun::MessageIntegrity::short_term(kRemotePwd);
    return software ? *stun::Message::build(type, request.transaction_id(), mapped, stun::Software{*software},
                                            integrity, stun::Fingerprint{})
                    : *stun::Message::build(type, request.transaction_id(), mapped, integrity, stun::Fingerprint{});
  }

  // Answers the direct probes sent so far, as a reachable peer does.
  void answer_direct_probes() {
    for (const auto& s : direct_requests(false)) deliver(build_response(s.message), kDirect);
  }

  CandidatePtr relay;
  CandidatePairPtr relayed;
  CandidatePairPtr direct;
  std::vector<Sent> log;
  std::vector<SocketAddress> selected_remotes;
};

TEST(UpgradeAck, OnlyTheExactSoftwareTextAcknowledges) {
  const auto request = build_request({});
  struct Case {
    std::optional<std::string> software;
    bool ack;
  };
  const Case cases[] = {
      {std::nullopt, false}, {"zv-p2p-up", true}, {"zv-p2p-up ", false}, {"zv-p2p-u", false}, {"", false},
      {"ZV-P2P-UP", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_upgrade_ack(UpgradeFixture::response_with_software(request, c.software)), c.ack)
        << c.software.value_or("(none)");
  }
}

// A peer that never answers: each direct pair gets 16 probes at least 550 ms apart, then fails and stays silent;
// nothing is nominated, since no check of the pair succeeded on this side.
TEST(DirectProbing, SixteenProbesAtMost550msApartThenThePairFails) {
  for (const bool controlling : {true, false}) {
    AgentConfig config;
    config.keepalive_interval = 0ms;
    UpgradeFixture f(config);
    ASSERT_NO_FATAL_FAILURE(f.start_on_relay(controlling));
    for (int i = 0; i < 100; ++i) f.loop.advance(200ms);
    const auto probes = f.direct_requests(false);
    ASSERT_EQ(probes.size(), 16u) << controlling;
    for (std::size_t i = 1; i < probes.size(); ++i) EXPECT_GE(probes[i].at - probes[i - 1].at, 550ms);
    EXPECT_EQ(f.direct->state.load(), CandidatePairState::Failed);
    EXPECT_TRUE(f.direct_requests(true).empty());
    EXPECT_EQ(f.agent->selected_pair(), f.relayed);
  }
}

TEST(DirectProbing, NothingRunsWhenTheSelectedPairIsDirect) {
  for (const bool controlling : {true, false}) {
    UpgradeFixture f;
    ASSERT_TRUE(f.start(controlling));
    const auto direct = f.agent->find_pair(*f.local, *f.remote);
    direct->state.store(CandidatePairState::Succeeded);
    f.agent->set_selected_pair(direct);
    for (int i = 0; i < 50; ++i) f.loop.advance(200ms);
    for (const auto& pair : f.agent->checklist()) {
      EXPECT_EQ(pair->probe_count.load(), 0u);
      EXPECT_EQ(pair->nomination_count.load(), 0u);
    }
  }
}

// The controlling side: an answered probe starts a cycle at once, whose nomination goes to the direct pair; the
// answer decides. With the acknowledgement the agent switches (and says so); without it upgrading ends for good.
TEST(ControllingUpgrade, TheAnswerToTheNominationDecides) {
  struct Case {
    std::optional<std::string> software;
    bool upgrades;
  };
  const Case cases[] = {{"zv-p2p-up", true}, {std::nullopt, false}, {"other", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.software.value_or("(no SOFTWARE)"));
    UpgradeFixture f;
    ASSERT_NO_FATAL_FAILURE(f.start_on_relay(true));
    f.loop.advance(200ms);
    ASSERT_EQ(f.direct_requests(false).size(), 1u);
    f.answer_direct_probes();
    EXPECT_EQ(f.direct->state.load(), CandidatePairState::Succeeded);
    f.loop.run_ready();
    const auto nominations = f.direct_requests(true);
    ASSERT_EQ(nominations.size(), 1u) << "the answered probe starts a cycle at once";
    EXPECT_TRUE(has_controlling(nominations.front().message));
    EXPECT_EQ(f.agent->nominated_pair(), nullptr) << "an upgrade nomination is no ordinary nomination";

    f.deliver(UpgradeFixture::response_with_software(nominations.front().message, c.software), kDirect);
    EXPECT_EQ(f.agent->selected_pair(), c.upgrades ? f.direct : f.relayed);
    EXPECT_EQ(f.selected_remotes, c.upgrades ? std::vector{kDirect} : std::vector<SocketAddress>{});
    EXPECT_EQ(f.agent->direct_upgrade_disabled(), !c.upgrades);
    if (!c.upgrades) {
      EXPECT_EQ(f.direct->nomination_count.load(), 6u);
    }

    // Either way, nothing more is nominated, nor probed after a refusal.
    f.log.clear();
    for (int i = 0; i < 50; ++i) f.loop.advance(200ms);
    EXPECT_TRUE(f.direct_requests(true).empty());
    if (!c.upgrades) {
      EXPECT_TRUE(f.direct_requests(false).empty());
    }
  }
}

TEST(ControllingUpgrade, AnUnansweredNominationIsRepeatedSixTimesAtMost350msApart) {
  UpgradeFixture f;
  ASSERT_NO_FATAL_FAILURE(f.start_on_relay(true));
  f.loop.advance(200ms);
  f.answer_direct_probes();
  for (int i = 0; i < 100; ++i) f.loop.advance(200ms);
  const auto nominations = f.direct_requests(true);
  ASSERT_EQ(nominations.size(), 6u);
  for (std::size_t i = 1; i < nominations.size(); ++i) EXPECT_GE(nominations[i].at - nominations[i - 1].at, 350ms);
  EXPECT_EQ(f.agent->selected_pair(), f.relayed);
  EXPECT_FALSE(f.agent->direct_upgrade_disabled()) << "silence is not a refusal";
}

// The peer acknowledges a nomination and its repetition, the second answer arriving after the switch: the
// selected-pair event announces the switch once.
TEST(ControllingUpgrade, AcknowledgedRepeatsSwitchOnce) {
  UpgradeFixture f;
  ASSERT_NO_FATAL_FAILURE(f.start_on_relay(true));
  f.loop.advance(200ms);
  f.answer_direct_probes();
  f.loop.advance(400ms);
  const auto nominations = f.direct_requests(true);
  ASSERT_EQ(nominations.size(), 2u);
  for (const auto& n : nominations) f.deliver(UpgradeFixture::response_with_software(n.message, "zv-p2p-up"), kDirect);
  f.loop.run_ready();
  EXPECT_EQ(f.agent->selected_pair(), f.direct);
  EXPECT_EQ(f.selected_remotes, std::vector{kDirect});
}

TEST(ControllingUpgrade, NominatesOnlyOnceBothCandidatesArePastTheirAcceptanceWaits) {
  AgentConfig config;
  config.host_acceptance_min_wait = 3s;
  UpgradeFixture f(config);
  ASSERT_NO_FATAL_FAILURE(f.start_on_relay(true));
  f.loop.advance(200ms);
  f.answer_direct_probes();
  f.loop.advance(2600ms);
  EXPECT_TRUE(f.direct_requests(true).empty());
  f.loop.advance(400ms);
  EXPECT_EQ(f.direct_requests(true).size(), 1u);
}

// A check from the peer on a direct pair is probed back at once, reviving a pair probing gave up on, while its
// probe count is at most 17.
TEST(ControllingUpgrade, APeersCheckOnADirectPairIsProbedBack) {
  struct Case {
    CandidatePairState state;
    std::uint16_t probes;
    bool probed_back;
  };
  const Case cases[] = {
      {CandidatePairState::InProgress, 3, true},
      {CandidatePairState::Failed, 16, true},
      {CandidatePairState::Failed, 17, true},
      {CandidatePairState::Failed, 18, false},
  };
  for (const auto& c : cases) {
    UpgradeFixture f;
    ASSERT_NO_FATAL_FAILURE(f.start_on_relay(true));
    f.direct->state.store(c.state);
    f.direct->probe_count.store(c.probes);
    const auto check = build_request({.controlling = false});
    f.deliver(check, kDirect);
    EXPECT_TRUE(std::ranges::any_of(f.log, [&](const Sent& s) { return Fixture::is_response_to(s.message, check); }));
    EXPECT_EQ(f.direct_requests(false).size(), c.probed_back ? 1u : 0u) << c.probes;
    if (c.probed_back) {
      EXPECT_EQ(f.direct->state.load(), CandidatePairState::InProgress);
    }
  }
}

// The controlled side switches on a nomination of a direct pair that succeeded on its side and acknowledges it;
// a repeated nomination is acknowledged again without a second switch. Before its own check succeeded it only
// checks the pair.
TEST(ControlledUpgrade, SwitchesOnceAndAcknowledgesEachNomination) {
  UpgradeFixture f;
  ASSERT_NO_FATAL_FAILURE(f.start_on_relay(false));
  const auto early = build_request({.use_candidate = true});
  f.deliver(early, kDirect);
  EXPECT_FALSE(std::ranges::any_of(f.log, [&](const Sent& s) { return Fixture::is_response_to(s.message, early); }));
  ASSERT_FALSE(f.direct_requests(false).empty()) << "a check of the pair instead";
  EXPECT_EQ(f.agent->selected_pair(), f.relayed);

  f.answer_direct_probes();
  ASSERT_EQ(f.direct->state.load(), CandidatePairState::Succeeded);
  for (int i = 0; i < 2; ++i) {
    const auto nomination = build_request({.use_candidate = true});
    f.deliver(nomination, kDirect);
    const auto answer = std::ranges::find_if(f.log, [&](const Sent& s) { return Fixture::is_response_to(s.message, nomination); });
    ASSERT_NE(answer, f.log.end());
    EXPECT_TRUE(is_upgrade_ack(answer->message));
    EXPECT_EQ(f.agent->selected_pair(), f.direct);
  }
  EXPECT_EQ(f.selected_remotes, std::vector{kDirect}) << "one switch";
}

TEST(ControlledUpgrade, TheTestFlagAnswersWithoutTheAcknowledgement) {
  AgentConfig config;
  config.answer_upgrades_without_ack = true;
  UpgradeFixture f(config);
  ASSERT_NO_FATAL_FAILURE(f.start_on_relay(false));
  f.direct->state.store(CandidatePairState::Succeeded);
  const auto nomination = build_request({.use_candidate = true});
  f.deliver(nomination, kDirect);
  const auto answer = std::ranges::find_if(f.log, [&](const Sent& s) { return Fixture::is_response_to(s.message, nomination); });
  ASSERT_NE(answer, f.log.end());
  EXPECT_FALSE(is_upgrade_ack(answer->message));
}

}  // namespace
}  // namespace zv::ice
