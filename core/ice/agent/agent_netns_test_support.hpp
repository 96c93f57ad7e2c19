#pragma once
// An agent whose runtime, sockets and interface lists belong to one network namespace: its worker threads are
// started inside the namespace, so everything its tasks open lives there.
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ice/agent/agent_pair_test_support.hpp"
#include "core/ice/test_support/netns.hpp"

namespace zv::ice::testing {

struct NamespacedAgent {
  std::unique_ptr<runtime::Runtime> runtime;
  std::shared_ptr<Agent> agent;
  std::mutex mutex;
  std::vector<CandidatePtr> candidates;
  std::promise<void> gathered;

  void open(const std::string& ns, AgentConfig config) {
    const std::string failure = run_in_namespace(ns, [&] {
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

  // Gathers and returns every candidate once the end marker came.
  std::vector<CandidatePtr> gather() {
    auto done = gathered.get_future();
    EXPECT_TRUE(agent->gather_candidates());
    EXPECT_EQ(done.wait_for(kHangGuard), std::future_status::ready);
    std::lock_guard lock(mutex);
    return candidates;
  }

  ~NamespacedAgent() {
    if (agent) (void)agent->close();
  }
};

// Dials from `dialer` and accepts on `acceptor` with each other's credentials; the pair of connections, or a
// failure of the test.
inline void connect_namespaced(NamespacedAgent& dialer, NamespacedAgent& acceptor, AgentPair& pair) {
  auto [a_ufrag, a_pwd] = acceptor.agent->get_local_user_credentials();
  auto [d_ufrag, d_pwd] = dialer.agent->get_local_user_credentials();
  auto accepted = start_on(*acceptor.runtime, connect_agent(acceptor.agent, false, d_ufrag, d_pwd));
  auto dialed = start_on(*dialer.runtime, connect_agent(dialer.agent, true, a_ufrag, a_pwd));
  ASSERT_EQ(dialed.wait_for(kHangGuard), std::future_status::ready);
  ASSERT_EQ(accepted.wait_for(kHangGuard), std::future_status::ready);
  auto controlling_conn = dialed.get();
  auto controlled_conn = accepted.get();
  ASSERT_TRUE(controlling_conn) << controlling_conn.error().text();
  ASSERT_TRUE(controlled_conn) << controlled_conn.error().text();
  pair.controlling_conn = *controlling_conn;
  pair.controlled_conn = *controlled_conn;
}

}  // namespace zv::ice::testing
