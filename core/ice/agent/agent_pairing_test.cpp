#include <gtest/gtest.h>

#include "core/ice/agent/agent_internal.hpp"
#include "core/runtime/test_loop.hpp"

namespace zv::ice {
namespace {

CandidatePtr host_on(std::string network, std::string address, std::uint16_t port) {
  return *CandidateHostConfig{{"", std::move(network), std::move(address), port, 1, 0, ""}}.new_candidate_host();
}

CandidatePtr relay(std::string address, std::uint16_t port) {
  return *CandidateRelayConfig{{"", "udp", std::move(address), port, 1, 0, ""}, "192.0.2.200", 1}
              .new_candidate_relay();
}

struct PairingFixture {
  static AgentConfig controlling() {
    AgentConfig config;
    config.is_controlling = true;
    return config;
  }
  PairingFixture() : agent(AgentInternal::create(loop.executor(), loop.clock(), controlling())) {}
  ~PairingFixture() {
    (void)agent->close();
    loop.run_ready();
  }
  runtime::TestLoop loop;
  std::shared_ptr<AgentInternal> agent;
};

TEST(AgentPairing, PairsFormPerNetworkTypeWithoutDuplicates) {
  PairingFixture f;
  std::vector<CandidatePtr> reported;
  f.agent->on_candidate([&](const CandidatePtr& c) { reported.push_back(c); });
  const auto local4 = host_on("udp", "192.0.2.1", 5000);
  const auto local6 = host_on("udp", "2001:db8::1", 5000);
  f.agent->add_candidate(local4);
  f.agent->add_candidate(host_on("udp", "192.0.2.1", 5000));  // equal: dropped, not reported
  f.agent->add_candidate(local6);
  const auto remote4 = host_on("udp", "192.0.2.2", 6000);
  f.agent->add_remote_candidate(remote4);
  f.agent->add_remote_candidate(host_on("udp", "192.0.2.2", 6000));
  f.agent->add_remote_candidate(host_on("udp", "192.0.2.3", 6000));
  f.loop.run_ready();

  EXPECT_EQ(reported, (std::vector{local4, local6}));
  const auto pairs = f.agent->checklist();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0]->local, local4);
  EXPECT_EQ(pairs[0]->remote, remote4);
  EXPECT_TRUE(pairs[0]->controlling.load());
  EXPECT_EQ(pairs[0]->state.load(), CandidatePairState::Waiting);

  SocketAddress at{boost::asio::ip::make_address("192.0.2.2"), 6000};
  EXPECT_EQ(f.agent->find_remote_candidate(NetworkType::Udp4, at), remote4);
  at.port = 6001;
  EXPECT_EQ(f.agent->find_remote_candidate(NetworkType::Udp4, at), nullptr);
  EXPECT_EQ(f.agent->find_remote_candidate(NetworkType::Udp6, at), nullptr);

  ASSERT_TRUE(f.agent->restart("", ""));
  EXPECT_TRUE(f.agent->checklist().empty());
}

TEST(AgentPairing, RoutableRelayIsNotPairedWithNonRoutablePeer) {
  PairingFixture f;
  f.agent->add_candidate(relay("203.0.113.5", 5000));
  f.agent->add_candidate(relay("10.0.0.5", 5000));
  f.agent->add_remote_candidate(host_on("udp", "192.168.1.2", 6000));
  f.agent->add_remote_candidate(host_on("udp", "198.51.100.2", 6000));
  const auto pairs = f.agent->checklist();
  // The routable relay pairs only with the routable peer; the private relay pairs with both.
  ASSERT_EQ(pairs.size(), 3u);
  for (const auto& pair : pairs) {
    EXPECT_FALSE(pair->local->address() == "203.0.113.5" && pair->remote->address() == "192.168.1.2");
  }
}

TEST(AgentPairing, BestPairsByStateAndPriority) {
  PairingFixture f;
  f.agent->add_candidate(host_on("udp", "192.0.2.1", 5000));
  f.agent->add_candidate(relay("192.0.2.9", 5000));  // lower priority
  f.agent->add_remote_candidate(host_on("udp", "192.0.2.2", 6000));
  const auto pairs = f.agent->checklist();
  ASSERT_EQ(pairs.size(), 2u);
  const auto& high = pairs[0]->priority() > pairs[1]->priority() ? pairs[0] : pairs[1];
  const auto& low = high == pairs[0] ? pairs[1] : pairs[0];
  EXPECT_EQ(f.agent->best_valid_pair(), nullptr);
  EXPECT_EQ(f.agent->best_available_pair(), high);
  high->state.store(CandidatePairState::Failed);
  EXPECT_EQ(f.agent->best_available_pair(), low);
  low->state.store(CandidatePairState::Succeeded);
  EXPECT_EQ(f.agent->best_valid_pair(), low);
}

}  // namespace
}  // namespace zv::ice
