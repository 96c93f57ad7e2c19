// Two of our agents, each behind its own real NAT of the lab (nftables in network namespaces), with coturn on the
// public side for STUN and TURN: which route each pair of NAT types gets, and the move from the relay to a
// direct path once one opens, without losing a datagram.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "core/ice/agent/agent_netns_test_support.hpp"
#include "core/ice/test_support/coturn_relays.hpp"
#include "core/ice/test_support/nat_lab.hpp"
#include "core/runtime/clock.hpp"

namespace zv::ice {
namespace {

using namespace std::chrono_literals;
using testing::NatLab;
using testing::NatType;
using Clock = std::chrono::steady_clock;

// How long a test waits for a move that should happen: a guard, not a measure.
constexpr auto kUpgradeGuard = 30s;

std::string route_of(const CandidatePairPtr& pair) {
  if (!pair) return "none";
  const auto has = [&](CandidateType type) {
    return pair->local->candidate_type() == type || pair->remote->candidate_type() == type;
  };
  if (has(CandidateType::Relay)) return "relay";
  if (has(CandidateType::PeerReflexive)) return "peer-reflexive";
  if (has(CandidateType::ServerReflexive)) return "server-reflexive";
  return "host";
}

bool is_direct(const CandidatePairPtr& pair) { return pair && !pair->is_relayed(); }

// Polls `done` every 20 ms until it holds or `guard` has passed; whether it held.
template <class Done>
bool eventually(Done done, Clock::duration guard = kUpgradeGuard) {
  const auto give_up = Clock::now() + guard;
  while (!done()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// One lab with coturn, both agents gathered and told of each other's candidates.
class LabRun {
 public:
  LabRun(NatType a, NatType b) : lab_(a, b) {}

  void open(bool block_direct = false, bool peer_without_ack = false) {
    const std::string failure = lab_.create();
    ASSERT_TRUE(failure.empty()) << failure;
    if (block_direct) {
      ASSERT_TRUE(lab_.block_direct());
    }
    ASSERT_TRUE(ca_.error().empty()) << ca_.error();
    coturn_ = std::make_unique<testing::CoturnRelays>(
        ca_, testing::CoturnRelays::Options{.ip = NatLab::kPublicIp, .netns = lab_.public_namespace(), .extra = {}});
    ASSERT_TRUE(coturn_->error().empty()) << coturn_->error();
    ASSERT_NO_FATAL_FAILURE(a.open(lab_.side(0).host, config(false)));
    ASSERT_NO_FATAL_FAILURE(b.open(lab_.side(1).host, config(peer_without_ack)));
    const auto a_candidates = a.gather();
    const auto b_candidates = b.gather();
    for (const auto& c : a_candidates) ASSERT_TRUE(b.agent->add_remote_candidate(testing::as_remote(c)));
    for (const auto& c : b_candidates) ASSERT_TRUE(a.agent->add_remote_candidate(testing::as_remote(c)));
  }

  // a dials, b accepts.
  void connect() { ASSERT_NO_FATAL_FAILURE(testing::connect_namespaced(a, b, pair)); }

  NatLab& lab() { return lab_; }

  testing::NamespacedAgent a;
  testing::NamespacedAgent b;
  testing::AgentPair pair;

 private:
  AgentConfig config(bool without_ack) const {
    AgentConfig c;
    c.urls = {coturn_->stun(), coturn_->turn_udp()};
    c.network_types = {NetworkType::Udp4};
    c.candidate_types = {CandidateType::Host, CandidateType::ServerReflexive, CandidateType::Relay};
    c.interface_filter = [](std::string_view name) { return name == "zvh0"; };
    c.answer_upgrades_without_ack = without_ack;
    return c;
  }

  NatLab lab_;
  testing::TestCa ca_;
  std::unique_ptr<testing::CoturnRelays> coturn_;
};

// No direct path exists when one side gives every destination a new random port and the other lets in only the
// exact address and port it has sent to (or also moves its ports).
bool direct_path_exists(NatType a, NatType b) {
  const auto strict = [](NatType t) { return t == NatType::PortRestricted || t == NatType::Symmetric; };
  return !((a == NatType::Symmetric && strict(b)) || (b == NatType::Symmetric && strict(a)));
}

TEST(NatLab, EveryPairOfNatTypesConnectsAndADirectPathWinsWhereOneExists) {
  std::string matrix =
      "\n  a \\ b                                   route at connect   ms    final route        upgraded  sprayed\n";
  for (std::size_t i = 0; i < std::size(testing::kNatTypes); ++i) {
    for (std::size_t j = i; j < std::size(testing::kNatTypes); ++j) {
      const NatType ta = testing::kNatTypes[i];
      const NatType tb = testing::kNatTypes[j];
      SCOPED_TRACE(std::string(to_text(ta)) + " / " + std::string(to_text(tb)));
      LabRun run(ta, tb);
      ASSERT_NO_FATAL_FAILURE(run.open());
      const auto started = Clock::now();
      ASSERT_NO_FATAL_FAILURE(run.connect());
      const auto connect_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
      const auto first = run.a.agent->get_selected_candidate_pair();
      const bool expect_direct = direct_path_exists(ta, tb);
      bool upgraded = false;
      if (!is_direct(first)) {
        // Probing gives each direct pair 16 probes over about nine seconds; past that nothing changes.
        upgraded = eventually([&] { return is_direct(run.a.agent->get_selected_candidate_pair()); },
                              expect_direct ? kUpgradeGuard : 12s);
      }
      const auto last = run.a.agent->get_selected_candidate_pair();
      // Server-reflexive pairs (public addresses on both sides) get their pinhole spray from the second check on.
      const auto checklist = run.a.agent->internal()->checklist();
      const auto sprayed = std::ranges::count_if(checklist, [](const CandidatePairPtr& p) { return p->pinholes_sprayed.load(); });
      EXPECT_EQ(testing::echo_datagrams(*run.a.runtime, run.pair, 50), 50u) << "the connection carries traffic";
      EXPECT_EQ(is_direct(last), expect_direct) << route_of(last);
      char row[200];
      std::snprintf(row, sizeof row, "  %-18s / %-18s  %-17s %5lld  %-17s  %-8s  %lld\n",
                    std::string(to_text(ta)).c_str(), std::string(to_text(tb)).c_str(), route_of(first).c_str(),
                    static_cast<long long>(connect_ms), route_of(last).c_str(),
                    is_direct(first) ? "-" : (upgraded ? "yes" : "no"), static_cast<long long>(sprayed));
      matrix += row;
    }
  }
  std::printf("%s", matrix.c_str());
}

// A numbered stream in both directions: a sends 1,000 datagrams a second, b echoes each; each side counts what
// it received, by number.
class NumberedStream {
 public:
  explicit NumberedStream(testing::AgentPair& pair) : pair_(pair) {}

  void start(runtime::Runtime& a_runtime, runtime::Runtime& b_runtime) {
    b_runtime.spawn(echo(pair_.controlled_conn, state_));
    a_runtime.spawn(receive(pair_.controlling_conn, state_));
    a_runtime.spawn(send(pair_.controlling_conn, state_));
  }
  // Stops the sender and waits until it has written its last datagram, so that sent() is final; false when it
  // did not stop within the guard.
  bool stop_sending() {
    state_->stop.store(true);
    return eventually([&] { return state_->sender_done.load(); }, 5s);
  }
  std::uint32_t sent() const { return state_->sent.load(); }
  std::uint32_t echoed() const { return state_->echoes_received.load(); }

  // Numbers received other than exactly once, in [0, sent): at b, and back at a of those b echoed; the first few
  // lost ones named.
  std::string faults() const {
    std::lock_guard lock(state_->mutex);
    std::string out;
    const auto check = [&](const std::vector<std::uint8_t>& seen, const std::vector<std::uint8_t>* sent_back,
                           const char* side) {
      std::uint32_t lost = 0, duplicated = 0;
      std::string first_lost;
      const auto times_in = [](const std::vector<std::uint8_t>& v, std::uint32_t n) { return n < v.size() ? v[n] : 0; };
      for (std::uint32_t n = 0; n < state_->sent.load(); ++n) {
        if (sent_back && times_in(*sent_back, n) == 0) continue;
        const std::uint8_t times = times_in(seen, n);
        if (times == 0 && ++lost <= 5) first_lost += " " + std::to_string(n);
        duplicated += times > 1;
      }
      if (!first_lost.empty()) first_lost = " (first:" + first_lost + ")";
      if (lost || duplicated) out += std::string(side) + ": " + std::to_string(lost) + " lost" + first_lost + ", " +
                                     std::to_string(duplicated) + " duplicated; ";
    };
    check(state_->at_b, nullptr, "a to b");
    check(state_->at_a, &state_->at_b, "b to a");
    return out;
  }

 private:
  struct State {
    std::atomic<bool> stop{false};
    std::atomic<bool> sender_done{false};
    std::atomic<std::uint32_t> sent{0};
    std::atomic<std::uint32_t> echoes_received{0};
    mutable std::mutex mutex;
    std::vector<std::uint8_t> at_b;  // times each number arrived
    std::vector<std::uint8_t> at_a;
  };

  static std::optional<std::uint32_t> number_of(std::span<const std::uint8_t> d) {
    if (d.size() != 100 || d[0] != 0xAB) return std::nullopt;
    return std::uint32_t(d[1]) << 24 | std::uint32_t(d[2]) << 16 | std::uint32_t(d[3]) << 8 | d[4];
  }
  static void count(std::vector<std::uint8_t>& seen, std::uint32_t n) {
    if (n >= seen.size()) seen.resize(n + 1, 0);
    seen[n] = static_cast<std::uint8_t>(std::min(seen[n] + 1, 255));
  }

  static boost::asio::awaitable<void> send(std::shared_ptr<AgentConn> conn, std::shared_ptr<State> state) {
    struct MarkDone {
      std::atomic<bool>& done;
      ~MarkDone() { done.store(true); }
    } mark_done{state->sender_done};
    const auto& clock = runtime::system_clock();
    const auto began = clock->monotonic();
    std::vector<std::uint8_t> d(100, 0);
    d[0] = 0xAB;  // never STUN-shaped
    while (!state->stop.load()) {
      // Catch up to one datagram per elapsed millisecond, then wait a little.
      const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(clock->monotonic() - began).count();
      while (state->sent.load() < static_cast<std::uint32_t>(due)) {
        const std::uint32_t n = state->sent.load();
        d[1] = n >> 24, d[2] = n >> 16, d[3] = n >> 8, d[4] = n & 0xFF;
        if (!co_await conn->send(d)) co_return;
        state->sent.store(n + 1);
      }
      co_await clock->sleep_for(2ms);
    }
  }
  static boost::asio::awaitable<void> receive(std::shared_ptr<AgentConn> conn, std::shared_ptr<State> state) {
    std::vector<std::uint8_t> buffer(2048);
    for (;;) {
      auto n = co_await conn->recv(buffer);
      if (!n) co_return;
      if (const auto number = number_of(std::span(buffer.data(), *n))) {
        std::lock_guard lock(state->mutex);
        count(state->at_a, *number);
        state->echoes_received.fetch_add(1);
      }
    }
  }
  static boost::asio::awaitable<void> echo(std::shared_ptr<AgentConn> conn, std::shared_ptr<State> state) {
    std::vector<std::uint8_t> buffer(2048);
    for (;;) {
      auto n = co_await conn->recv(buffer);
      if (!n) co_return;
      if (const auto number = number_of(std::span(buffer.data(), *n))) {
        std::lock_guard lock(state->mutex);
        count(state->at_b, *number);
      }
      if (!co_await conn->send(std::span(buffer.data(), *n))) co_return;
    }
  }

  testing::AgentPair& pair_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Both agents start on the relay because the routers cannot reach each other; lifting that rule opens the
// direct path, and the agents move to it while the stream runs.
TEST(NatLab, RelayToDirectUpgradeLosesNoDatagramInEitherDirection) {
  // Declared before the agents, which may still call the handler while they close.
  const auto pair_text = [](const CandidatePtr& local, const CandidatePtr& remote) {
    return local->text() + " <-> " + remote->text();
  };
  std::vector<std::string> a_switches;
  std::mutex switches_mutex;
  LabRun run(NatType::PortRestricted, NatType::PortRestricted);
  ASSERT_NO_FATAL_FAILURE(run.open(/*block_direct=*/true));
  // Registered before the dial, as the layers above do: an event goes to the handler registered when it is
  // delivered, so one registered after the connect may still be handed the connect's own selection.
  run.a.agent->on_selected_candidate_pair_change([&](const CandidatePtr& local, const CandidatePtr& remote) {
    std::lock_guard lock(switches_mutex);
    a_switches.push_back(pair_text(local, remote));
  });
  ASSERT_NO_FATAL_FAILURE(run.connect());
  const auto relayed = run.a.agent->get_selected_candidate_pair();
  ASSERT_TRUE(relayed->is_relayed());
  ASSERT_TRUE(run.b.agent->get_selected_candidate_pair()->is_relayed());

  const std::string drops_before = run.lab().kernel_drops();
  NumberedStream stream(run.pair);
  stream.start(*run.a.runtime, *run.b.runtime);
  ASSERT_TRUE(eventually([&] { return stream.echoed() >= 300; })) << "the stream runs over the relay";
  ASSERT_TRUE(run.lab().lift_block());
  EXPECT_TRUE(eventually([&] {
    return is_direct(run.a.agent->get_selected_candidate_pair()) && is_direct(run.b.agent->get_selected_candidate_pair());
  })) << "both sides move to the direct path";
  const std::uint32_t at_switch = stream.sent();
  ASSERT_TRUE(eventually([&] { return stream.sent() >= at_switch + 500; })) << "the stream goes on after the switch";
  ASSERT_TRUE(stream.stop_sending()) << "the sender stops";
  EXPECT_TRUE(eventually([&] { return stream.echoed() >= stream.sent(); }, 10s))
      << stream.echoed() << " of " << stream.sent() << " echoes came back";
  EXPECT_EQ(stream.faults(), "") << "of " << stream.sent() << " datagrams each way; the kernel's drops before the stream: "
                                 << drops_before << ", after: " << run.lab().kernel_drops();
  const auto direct = run.a.agent->get_selected_candidate_pair();
  const std::string switched_to = pair_text(direct->local, direct->remote);
  std::lock_guard lock(switches_mutex);
  EXPECT_EQ(a_switches, (std::vector{pair_text(relayed->local, relayed->remote), switched_to}))
      << "the selected-pair event announces the connect's relayed pair, then the switch, each once";
  std::printf("  %u datagrams each way; switched to %s\n", stream.sent(), switched_to.c_str());
}

// A peer that answers the upgrade nomination without the acknowledgement: the controlling side stays on the relay,
// stops probing, and the connection carries on.
TEST(NatLab, APeerWithoutTheAcknowledgementEndsUpgradingForGood) {
  LabRun run(NatType::FullCone, NatType::FullCone);
  ASSERT_NO_FATAL_FAILURE(run.open(/*block_direct=*/true, /*peer_without_ack=*/true));
  ASSERT_NO_FATAL_FAILURE(run.connect());
  ASSERT_TRUE(run.a.agent->get_selected_candidate_pair()->is_relayed());
  ASSERT_TRUE(run.lab().lift_block());
  const auto& internal = run.a.agent->internal();
  ASSERT_TRUE(eventually([&] { return internal->direct_upgrade_disabled(); }));
  const auto probes = [&] {
    std::uint32_t total = 0;
    for (const auto& pair : internal->checklist()) total += pair->probe_count.load();
    return total;
  };
  const std::uint32_t before = probes();
  std::this_thread::sleep_for(2s);  // several probing intervals: nothing may happen in them
  EXPECT_EQ(probes(), before) << "no direct probe after the refusal";
  EXPECT_TRUE(run.a.agent->get_selected_candidate_pair()->is_relayed());
  EXPECT_EQ(testing::echo_datagrams(*run.a.runtime, run.pair, 50), 50u);
}

}  // namespace
}  // namespace zv::ice
