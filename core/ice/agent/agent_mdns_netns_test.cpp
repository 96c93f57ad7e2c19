// Two agents in two namespaces joined by a veth pair, each on a runtime whose threads live in its namespace: one
// publishes its host candidate under its mDNS name, the other resolves that name through its own mDNS querier,
// dials the resolved address, and they exchange datagrams over it.
#include <gtest/gtest.h>

#include "core/ice/agent/agent_netns_test_support.hpp"

namespace zv::ice {
namespace {

using boost::asio::ip::make_address;
using testing::NamespacePair;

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
  testing::NamespacedAgent a;
  testing::NamespacedAgent b;
  ASSERT_NO_FATAL_FAILURE(a.open(hosts.name(0), config_for(MulticastDnsMode::QueryAndGather, "zva0")));
  ASSERT_NO_FATAL_FAILURE(b.open(hosts.name(1), config_for(MulticastDnsMode::QueryOnly, "zvb0")));

  const auto a_candidates = a.gather();
  const auto b_candidates = b.gather();
  ASSERT_EQ(a_candidates.size(), 1u);
  ASSERT_EQ(b_candidates.size(), 1u);
  const CandidatePtr published = a_candidates[0];
  const CandidatePtr plain = b_candidates[0];
  EXPECT_EQ(published->address(), a.agent->mdns_name());
  EXPECT_EQ(published->addr().ip, make_address(hosts.address(0)));
  EXPECT_EQ(plain->address(), hosts.address(1));

  // Only b learns a candidate, and only by name: b's checks can reach a only at the address its querier found, and
  // a learns b from those checks.
  ASSERT_TRUE(b.agent->add_remote_candidate(testing::as_remote(published)));

  testing::AgentPair pair;
  ASSERT_NO_FATAL_FAILURE(testing::connect_namespaced(b, a, pair));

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
