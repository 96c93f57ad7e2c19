// A remote host candidate named by mDNS is resolved through the querier in one namespace against the responder in
// the other, and admitted with the answer as its address; a failed resolution drops it with a warning.
#include "core/ice/agent/remote_candidates.hpp"

#include <gtest/gtest.h>

#include "core/ice/test_support/mdns_netns.hpp"
#include "core/runtime/trace.hpp"

namespace zv::ice {
namespace {

using boost::asio::ip::make_address;

class RemoteMdnsCandidate : public testing::MdnsNetns {
 protected:
  void resolve_and_admit(const std::shared_ptr<AgentInternal>& agent, CandidatePtr candidate,
                         std::shared_ptr<mdns::MulticastDnsConn> conn) {
    auto task = runtime::spawn(io_.get_executor(), resolve_remote_mdns_candidate(agent, std::move(candidate), conn));
    run_until([&] { return task.is_finished(); });
  }
};

TEST_F(RemoteMdnsCandidate, ResolvesTheNameAndAdmitsTheCandidate) {
  const std::string name = mdns::generate_multicast_dns_name();
  auto responder = open_in(hosts_.name(0), {name});
  auto querier = open_in(hosts_.name(1), {});
  ASSERT_TRUE(responder && querier);
  auto agent = AgentInternal::create(io_.get_executor(), clock_, AgentConfig{});
  auto candidate = unmarshal_candidate("f 1 udp 2130706431 " + name + " 50000 typ host");
  ASSERT_TRUE(candidate);

  resolve_and_admit(agent, *candidate, querier);
  const auto remotes = agent->remote_candidates();
  ASSERT_EQ(remotes.size(), 1u);
  EXPECT_EQ(remotes[0]->address(), name);
  EXPECT_EQ(remotes[0]->network_type(), NetworkType::Udp4);
  EXPECT_EQ(remotes[0]->addr(), (SocketAddress{make_address(hosts_.address(0)), 50000}));
  EXPECT_TRUE(agent->close());
}

TEST_F(RemoteMdnsCandidate, DropsTheCandidateWithoutAnswerOrConnection) {
  auto querier = open_in(hosts_.name(1), {});
  ASSERT_TRUE(querier);
  auto agent = AgentInternal::create(io_.get_executor(), clock_, AgentConfig{});
  auto candidate = unmarshal_candidate("f 1 udp 2130706431 nobody-here.local 50000 typ host");
  ASSERT_TRUE(candidate);

  resolve_and_admit(agent, *candidate, nullptr);
  runtime::trace::Capture trace;
  querier->close();
  resolve_and_admit(agent, *candidate, querier);
  EXPECT_EQ(trace.find("Failed to discover mDNS candidate nobody-here.local: mDNS connection closed").size(), 1u);
  EXPECT_TRUE(agent->remote_candidates().empty());
  EXPECT_TRUE(agent->close());
}

}  // namespace
}  // namespace zv::ice
