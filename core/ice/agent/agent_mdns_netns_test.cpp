// Two agents in two namespaces joined by a veth pair, each on a runtime whose threads live in its namespace: one
// publishes its host candidate under its mDNS name, the other resolves that name through its own mDNS querier,
// dials the resolved address, and they exchange datagrams over it.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "core/ice/agent/agent_pair_test_support.hpp"
#include "core/ice/test_support/netns.hpp"

namespace zv::ice {
namespace {

using boost::asio::ip::make_address;
using testing::NamespacePair;

// An agent whose runtime, sockets and interface lists belong to one namespace.
struct Side {
  std::unique_ptr<runtime::Runtime> runtime;
  std::shared_ptr<Agent> agent;
  std::mutex mutex;
  std::vector<CandidatePtr> candidates;
  std::promise<void> gathered;

  void open(const std::string& ns, AgentConfig config) {
    const std::string failure = testing::run_in_namespace(ns, [&] {
      auto created = runtime::Runtime::create(2, "ice-netns");
      if (!created) return;
      runtime = std::move(*created);
      auto made = Agent::create(runtime->executor(), std::move(config));
      if (made) agent = *made;
    });
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_TRUE(agent) << "cannot build the agent in " << ns;
    agent->on_candidate([this](const CandidatePtr& c) {
      std::lock_guard lock(mutex);
      if (c) {
        candidates.push_back(c);
      } else {
        gathered.set_value();
      }
    });
  }

  CandidatePtr gather() {
    auto done = gathered.get_future();
    EXPECT_TRUE(agent->gather_candidates());
    EXPECT_EQ(done.wait_for(testing::kHangGuard), std::future_status::ready);
    std::lock_guard lock(mutex);
    EXPECT_EQ(candidates.size(), 1u);
    return candidates.empty() ? nullptr : candidates[0];
  }

  ~Side() {
    if (agent) (void)agent->close();
  }
};

AgentConfig config_for(MulticastDnsMode mode, std::string interface) {
  AgentConfig config;
  config.multicast_dns_mode = mode;
  config.network_types = {NetworkType::Udp4};
  config.candidate_types = {CandidateType::Host};
  config.interface_filter = [interface](std::string_view name) { return name == interface; };
  return config;
}

TEST(AgentMdnsNetns, MdnsNamedCandidateResolvesAndConnects) {
  NamespacePair hosts(53);
  const std::string failure = hosts.create();
  ASSERT_TRUE(failure.empty()) << failure;
  Side a;
  Side b;
  ASSERT_NO_FATAL_FAILURE(a.open(hosts.name(0), config_for(MulticastDnsMode::QueryAndGather, "zva0")));
  ASSERT_NO_FATAL_FAILURE(b.open(hosts.name(1), config_for(MulticastDnsMode::QueryOnly, "zvb0")));

  const CandidatePtr published = a.gather();
  const CandidatePtr plain = b.gather();
  ASSERT_TRUE(published && plain);
  EXPECT_EQ(published->address(), a.agent->mdns_name());
  EXPECT_EQ(published->addr().ip, make_address(hosts.address(0)));
  EXPECT_EQ(plain->address(), hosts.address(1));

  // Only b learns a candidate, and only by name: b's checks can reach a only at the address its querier found, and
  // a learns b from those checks.
  ASSERT_TRUE(b.agent->add_remote_candidate(testing::as_remote(published)));

  auto [a_ufrag, a_pwd] = a.agent->get_local_user_credentials();
  auto [b_ufrag, b_pwd] = b.agent->get_local_user_credentials();
  auto accepted = testing::start_on(*a.runtime, testing::connect_agent(a.agent, false, b_ufrag, b_pwd));
  auto dialed = testing::start_on(*b.runtime, testing::connect_agent(b.agent, true, a_ufrag, a_pwd));
  ASSERT_EQ(dialed.wait_for(testing::kHangGuard), std::future_status::ready);
  ASSERT_EQ(accepted.wait_for(testing::kHangGuard), std::future_status::ready);
  testing::AgentPair pair;
  auto controlling_conn = dialed.get();
  auto controlled_conn = accepted.get();
  ASSERT_TRUE(controlling_conn) << controlling_conn.error().text();
  ASSERT_TRUE(controlled_conn) << controlled_conn.error().text();
  pair.controlling_conn = *controlling_conn;
  pair.controlled_conn = *controlled_conn;

  // a could be reached only through the resolved name, so b holds it with the answer as its address (a's answers
  // may then also teach b a's address as a peer-reflexive candidate, which may carry the selected pair).
  bool resolved = false;
  for (const auto& remote : b.agent->internal()->remote_candidates()) {
    resolved |= remote->address() == a.agent->mdns_name() && remote->addr() == published->addr();
  }
  EXPECT_TRUE(resolved);
  ASSERT_TRUE(b.agent->get_selected_candidate_pair());
  EXPECT_EQ(testing::echo_datagrams(*b.runtime, pair, 20), 20u);
}

}  // namespace
}  // namespace zv::ice
