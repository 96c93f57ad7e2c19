// Two of our agents connect over loopback host candidates and exchange datagrams through their connections.
#include <gtest/gtest.h>

#include "core/ice/agent/agent_pair_test_support.hpp"

namespace zv::ice {
namespace {

TEST(AgentLoopback, TwoAgentsConnectAndEchoDatagrams) {
  for (const auto* ip : {"127.0.0.1", "::1"}) {
    auto runtime = runtime::Runtime::create(3, "ice-itest");
    ASSERT_TRUE(runtime);
    testing::AgentPair pair;
    const auto executor = (*runtime)->executor();
    testing::connect_agents(**runtime, testing::bound_host_candidate(executor, ip),
                            testing::bound_host_candidate(executor, ip), pair);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(pair.controlling->get_selected_candidate_pair()->remote->port(),
              pair.controlled_conn->local_addr()->port);
    EXPECT_EQ(pair.controlling_conn->remote_addr(), pair.controlled_conn->local_addr());
    EXPECT_EQ(testing::echo_datagrams(**runtime, pair, 100), 100u) << ip;
    EXPECT_EQ(pair.controlling->get_bytes_sent(), pair.controlled->get_bytes_received());
  }
}

}  // namespace
}  // namespace zv::ice
