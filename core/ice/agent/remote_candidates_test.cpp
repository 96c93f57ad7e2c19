#include "core/ice/agent/remote_candidates.hpp"

#include <gtest/gtest.h>

#include "core/runtime/trace.hpp"

namespace zv::ice {
namespace {

TEST(RemoteCandidates, ActionByTcpTypeAndMdnsName) {
  using A = RemoteCandidateAction;
  using M = MulticastDnsMode;
  const struct {
    const char* text;
    M mode;
    A action;
    const char* log;
  } cases[] = {
      {"f 1 udp 5 a1b2.local 9 typ host", M::QueryOnly, A::Resolve, nullptr},
      {"f 1 udp 5 a1b2.local 9 typ host", M::QueryAndGather, A::Resolve, nullptr},
      {"f 1 udp 5 a1b2.local 9 typ host", M::Disabled, A::Ignore,
       "remote mDNS candidate added, but mDNS is disabled: (a1b2.local)"},
      {"f 1 udp 5 192.0.2.10 9 typ host", M::Disabled, A::Add, nullptr},
      {"f 1 tcp 5 192.0.2.10 9 typ host tcptype active", M::Disabled, A::Ignore,
       "Ignoring remote candidate with tcpType active: tcp4 host 192.0.2.10:9"},
      {"f 1 tcp 5 192.0.2.10 9 typ host tcptype passive", M::Disabled, A::Add, nullptr},
      {"f 1 tcp 5 192.0.2.10 9 typ host tcptype so", M::Disabled, A::Add, nullptr},
  };
  for (const auto& c : cases) {
    auto candidate = unmarshal_candidate(c.text);
    ASSERT_TRUE(candidate) << c.text;
    runtime::trace::Capture trace;
    EXPECT_EQ(remote_candidate_action(**candidate, c.mode), c.action) << c.text;
    if (c.log != nullptr) {
      EXPECT_EQ(trace.find(c.log).size(), 1u) << c.text;
    }
  }
  // Names that the text form cannot carry, built as they might arrive from elsewhere: not mDNS names either.
  for (const char* address : {"a1b2.LOCAL", "local"}) {
    Candidate::Init init;
    init.candidate_type = CandidateType::Host;
    init.network_type = NetworkType::Udp4;
    init.address = address;
    init.network_name = "udp";
    EXPECT_EQ(remote_candidate_action(Candidate(std::move(init)), MulticastDnsMode::QueryOnly), A::Add) << address;
  }
}

}  // namespace
}  // namespace zv::ice
