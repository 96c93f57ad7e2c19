// Both hosts of the NAT lab behind symmetric NATs (a random source port for every new destination), coturn on the
// public side for STUN only. Server-reflexive candidates are useless there: each destination sees another port.
// With miniupnpd on router ra, a's router-mapped candidate is a fixed public port that b can reach.
#include <atomic>
#include <chrono>
#include <future>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "core/ice/agent/agent_netns_test_support.hpp"
#include "core/ice/test_support/coturn_relays.hpp"
#include "core/ice/test_support/nat_lab.hpp"
#include "core/turn/client/coturn_support.hpp"

namespace zv::ice {
namespace {

using namespace std::chrono_literals;
using testing::NatLab;
using testing::NatType;

bool write_text_file(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  const bool written = std::fputs(text.c_str(), f) >= 0;
  return std::fclose(f) == 0 && written;
}

class SymmetricNats : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string failure = lab_.create();
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_TRUE(ca_.error().empty()) << ca_.error();
    stun_ = std::make_unique<testing::CoturnRelays>(
        ca_, testing::CoturnRelays::Options{.ip = NatLab::kPublicIp, .netns = lab_.public_namespace(), .extra = {}});
    ASSERT_TRUE(stun_->error().empty()) << stun_->error();
  }
  void TearDown() override {
    miniupnpd_.reset();
    stun_.reset();
  }

  // miniupnpd on router a, filling the chains the lab's ruleset has for it.
  void start_miniupnpd() {
    const auto& side = lab_.side(0);
    const std::string conf = lab_.dir() + "/miniupnpd.conf";
    ASSERT_TRUE(write_text_file(
        conf, "ext_ifname=zvw0\nlistening_ip=zvl0\next_ip=" + side.router_wan_ip +
                  "\nenable_natpmp=yes\nenable_upnp=yes\nsecure_mode=yes\nsystem_uptime=yes\n"
                  "uuid=0d7c4e52-3a1b-4c6e-9f0a-5b2d8e1f7a93\n"
                  "upnp_table_name=zvnat\nupnp_nat_table_name=zvnat\nupnp_forward_chain=miniupnpd\n"
                  "upnp_nat_chain=prerouting_miniupnpd\nupnp_nat_postrouting_chain=postrouting_miniupnpd\n"
                  "allow 1024-65535 10.77.71.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n"));
    miniupnpd_ = std::make_unique<turn::testing::ChildProcess>(
        std::vector<std::string>{"/usr/sbin/ip", "netns", "exec", side.router, "/usr/sbin/miniupnpd", "-d", "-f", conf,
                                 "-P", lab_.dir() + "/miniupnpd.pid"},
        lab_.dir() + "/miniupnpd.log");
    ASSERT_TRUE(miniupnpd_->started()) << "cannot start miniupnpd";
    // Up once it listens for PCP and NAT-PMP.
    const auto give_up = std::chrono::steady_clock::now() + testing::kHangGuard;
    while (!listening_on_5351(side.router)) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "miniupnpd did not come up";
      std::this_thread::sleep_for(50ms);
    }
  }
  static bool listening_on_5351(const std::string& ns) {
    std::string out;
    if (FILE* pipe = popen(("ip netns exec " + ns + " ss -Huln 'sport = :5351' 2>/dev/null").c_str(), "r")) {
      char chunk[256];
      for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
      pclose(pipe);
    }
    return !out.empty();
  }

  AgentConfig config(bool short_failure) const {
    AgentConfig c;
    c.urls = {stun_->stun()};
    c.network_types = {NetworkType::Udp4};
    c.candidate_types = {CandidateType::Host, CandidateType::ServerReflexive};
    c.interface_filter = [](std::string_view name) { return name == "zvh0"; };
    if (short_failure) {
      c.disconnected_timeout = 2s;
      c.failed_timeout = 4s;
    }
    return c;
  }

  // What a gathered and what came of the connection; no candidate outlives the agents' runtimes.
  struct Outcome {
    std::size_t mapped_candidates = 0;
    std::size_t server_reflexive_candidates = 0;
    bool connected = false;
    bool through_mapping = false;
  };

  // Gathers on both sides, trades the candidates, and dials from a.
  Outcome gather_and_connect(bool short_failure) {
    Outcome outcome;
    testing::NamespacedAgent a, b;
    a.open(lab_.side(0).host, config(short_failure));
    b.open(lab_.side(1).host, config(short_failure));
    const auto a_candidates = a.gather();
    const auto b_candidates = b.gather();
    for (const auto& c : a_candidates) {
      outcome.mapped_candidates += c->priority() == PORTMAP_CANDIDATE_PRIORITY;
      outcome.server_reflexive_candidates += c->candidate_type() == CandidateType::ServerReflexive;
    }
    for (const auto& c : a_candidates) EXPECT_TRUE(b.agent->add_remote_candidate(testing::as_remote(c)));
    for (const auto& c : b_candidates) EXPECT_TRUE(a.agent->add_remote_candidate(testing::as_remote(c)));
    // A dial waits on through a failure (the caller watches the state), so the first of Connected and Failed
    // decides; closing the agents then ends both connects.
    auto settled = std::make_shared<std::promise<ConnectionState>>();
    auto settled_once = std::make_shared<std::atomic<bool>>(false);
    auto decided = settled->get_future();
    a.agent->on_connection_state_change([settled, settled_once](ConnectionState state) {
      if ((state == ConnectionState::Connected || state == ConnectionState::Failed) && !settled_once->exchange(true)) {
        settled->set_value(state);
      }
    });
    auto [a_ufrag, a_pwd] = a.agent->get_local_user_credentials();
    auto [b_ufrag, b_pwd] = b.agent->get_local_user_credentials();
    auto accepted = testing::start_on(*b.runtime, testing::connect_agent(b.agent, false, a_ufrag, a_pwd));
    auto dialed = testing::start_on(*a.runtime, testing::connect_agent(a.agent, true, b_ufrag, b_pwd));
    EXPECT_EQ(decided.wait_for(testing::kHangGuard), std::future_status::ready);
    outcome.connected = decided.valid() && decided.wait_for(0s) == std::future_status::ready &&
                        decided.get() == ConnectionState::Connected;
    if (outcome.connected) {
      // b reaches a at the router's mapped port: the remote end of b's selected pair is that candidate.
      const auto selected = b.agent->get_selected_candidate_pair();
      for (const auto& c : a_candidates) {
        if (selected && c->priority() == PORTMAP_CANDIDATE_PRIORITY && selected->remote->addr() == c->addr()) {
          outcome.through_mapping = true;
        }
      }
    }
    (void)a.agent->close();
    (void)b.agent->close();
    EXPECT_EQ(dialed.wait_for(testing::kHangGuard), std::future_status::ready);
    EXPECT_EQ(accepted.wait_for(testing::kHangGuard), std::future_status::ready);
    return outcome;
  }

  NatLab lab_{NatType::Symmetric, NatType::Symmetric};
  testing::TestCa ca_;
  std::unique_ptr<testing::CoturnRelays> stun_;
  std::unique_ptr<turn::testing::ChildProcess> miniupnpd_;
};

TEST_F(SymmetricNats, ARouterMappedCandidateConnectsWhereStunAloneCannot) {
  ASSERT_NO_FATAL_FAILURE(start_miniupnpd());
  {
    SCOPED_TRACE("with port mapping");
    const auto outcome = gather_and_connect(false);
    EXPECT_EQ(outcome.mapped_candidates, 1u);
    EXPECT_TRUE(outcome.connected);
    EXPECT_TRUE(outcome.through_mapping) << "connected, but not through the router-mapped candidate";
  }
  miniupnpd_.reset();
  {
    // The cached method finds no router any more, nor does discovery: server-reflexive candidates are all a has.
    SCOPED_TRACE("STUN alone");
    const auto outcome = gather_and_connect(true);
    EXPECT_EQ(outcome.mapped_candidates, 0u);
    EXPECT_GT(outcome.server_reflexive_candidates, 0u) << "STUN answered";
    EXPECT_FALSE(outcome.connected) << "symmetric NATs on both sides leave no path for server-reflexive candidates";
  }
}

}  // namespace
}  // namespace zv::ice
