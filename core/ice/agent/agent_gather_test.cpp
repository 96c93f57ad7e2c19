#include "core/ice/agent/agent_gather.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/ice/agent/agent.hpp"
#include "core/ice/udp_mux/udp_mux.hpp"
#include "core/net/datagram_conn.hpp"
#include "core/stun/message.hpp"
#include "core/runtime/test_loop.hpp"
#include "core/runtime/trace.hpp"

namespace zv::ice {
namespace {

using boost::asio::ip::address;
using boost::asio::ip::make_address;
using ::testing::ElementsAre;

std::shared_ptr<const ExternalIpMapper> mapper(std::vector<std::string> ips, CandidateType type) {
  auto made = ExternalIpMapper::create(ips, type);
  EXPECT_TRUE(made && *made);
  return std::make_shared<const ExternalIpMapper>(std::move(**made));
}

TEST(HostCandidateAddresses, PublishTheNameTheMappedOrTheLocalAddress) {
  const std::set<address> locals = {make_address("10.0.0.2"), make_address("fd00::2")};
  const std::string name = "0d1c3a4e-8c0f-4f6b-9a52-7a3d2c1b0e9f.local";
  const std::string no_v6 = "[controlled]: 1:1 NAT mapping is enabled but no external IP is found for fd00::2";
  const struct {
    const char* what;
    MulticastDnsMode mode;
    std::shared_ptr<const ExternalIpMapper> mapper;
    std::vector<std::string> addresses;  // for 10.0.0.2, then fd00::2
    std::size_t warnings;
  } cases[] = {
      {"plain", MulticastDnsMode::Disabled, nullptr, {"10.0.0.2", "fd00::2"}, 0},
      {"query only", MulticastDnsMode::QueryOnly, nullptr, {"10.0.0.2", "fd00::2"}, 0},
      {"mDNS name", MulticastDnsMode::QueryAndGather, nullptr, {name, name}, 0},
      {"single IPv4",
       MulticastDnsMode::Disabled,
       mapper({"203.0.113.7"}, CandidateType::Host),
       {"203.0.113.7", "fd00::2"},
       1},
      {"entry per address",
       MulticastDnsMode::Disabled,
       mapper({"203.0.113.9/10.0.0.2", "2001:db8::9/fd00::2"}, CandidateType::Unspecified),
       {"203.0.113.9", "2001:db8::9"},
       0},
      {"server-reflexive mapping",
       MulticastDnsMode::Disabled,
       mapper({"203.0.113.7"}, CandidateType::ServerReflexive),
       {"10.0.0.2", "fd00::2"},
       0},
  };
  for (const auto& c : cases) {
    runtime::trace::Capture trace;
    const auto plan = host_candidate_addresses(locals, c.mode, name, c.mapper.get(), "controlled");
    ASSERT_EQ(plan.size(), 2u) << c.what;
    EXPECT_EQ(plan[0].local_ip, make_address("10.0.0.2")) << c.what;
    EXPECT_EQ(plan[0].address, c.addresses[0]) << c.what;
    EXPECT_EQ(plan[1].local_ip, make_address("fd00::2")) << c.what;
    EXPECT_EQ(plan[1].address, c.addresses[1]) << c.what;
    EXPECT_EQ(trace.find(no_v6).size(), c.warnings) << c.what;
  }
}

TEST(GatheringPlan, TasksPerCandidateType) {
  using T = GatherTask;
  using C = CandidateType;
  const auto host_mapper = mapper({"203.0.113.7"}, C::Host);
  const auto srflx_mapper = mapper({"203.0.113.7"}, C::ServerReflexive);
  struct NoMux final : UDPMux {
    void close() override {}
    net::IoResult<std::shared_ptr<net::DatagramConn>> get_conn(const std::string&) override { return nullptr; }
    void remove_conn_by_ufrag(const std::string&) override {}
  };
  const auto mux = std::make_shared<NoMux>();
  const struct {
    const char* what;
    std::vector<C> types;
    std::vector<NetworkType> networks;
    std::shared_ptr<const ExternalIpMapper> mapper;
    bool muxed;
    std::vector<T> plan;
  } cases[] = {
      {"none", {}, {NetworkType::Udp4}, nullptr, false, {}},
      {"defaults", {C::Host, C::ServerReflexive, C::Relay}, {NetworkType::Udp4, NetworkType::Udp6}, nullptr, false,
       {T::Host, T::ServerReflexive, T::PortMapping, T::Relay}},
      {"a mux skips every server-reflexive task", {C::Host, C::ServerReflexive, C::Relay}, {NetworkType::Udp4},
       srflx_mapper, true, {T::Host, T::Relay}},
      {"no router mapping without udp4", {C::ServerReflexive}, {NetworkType::Udp6}, nullptr, false,
       {T::ServerReflexive}},
      {"1:1 server-reflexive mapping", {C::ServerReflexive}, {NetworkType::Udp4}, srflx_mapper, false,
       {T::ServerReflexive, T::PortMapping, T::ServerReflexiveMapped}},
      {"1:1 host mapping", {C::ServerReflexive}, {NetworkType::Udp4}, host_mapper, false,
       {T::ServerReflexive, T::PortMapping}},
      {"twice and unknown", {C::Host, C::Host, C::PeerReflexive, C::Unspecified}, {NetworkType::Udp4}, nullptr, false,
       {T::Host, T::Host}},
  };
  for (const auto& c : cases) {
    GatherParams p;
    p.candidate_types = c.types;
    p.network_types = c.networks;
    p.ext_ip_mapper = c.mapper;
    if (c.muxed) p.udp_network.mux = mux;
    EXPECT_EQ(gathering_plan(p), c.plan) << c.what;
  }
}

TEST(ResolveServerAddress, TheFirstAddressOfTheWantedFamily) {
  runtime::TestLoop loop;
  const struct {
    const char* server;
    bool v4;
    const char* expected;  // an address or the error text
  } cases[] = {
      {"127.0.0.1:3478", true, "127.0.0.1:3478"},
      {"::1:3478", false, "[::1]:3478"},
      {"[::1]:3479", false, "[::1]:3479"},
      {"[::1]:3478", true, "No available ipv4 IP address found!"},
      {"127.0.0.1:3478", false, "No available ipv6 IP address found!"},
      {"127.0.0.1", true, "invalid server address 127.0.0.1"},
  };
  for (const auto& c : cases) {
    std::string got;
    loop.spawn([](boost::asio::any_io_executor ex, std::shared_ptr<runtime::Clock> clock, bool v4, std::string server,
                  std::string& got) -> boost::asio::awaitable<void> {
      auto addr = co_await resolve_server_address(ex, clock, v4, server);
      got = addr ? net::addr_text(*addr) : addr.error().text;
    }(loop.executor(), loop.clock(), c.v4, c.server, got));
    loop.run_ready();
    EXPECT_EQ(got, c.expected) << c.server;
  }
}

// Gathering on the loopback interface only: traffic-free, and the same on every machine.
class LoopbackGathering : public ::testing::Test {
 protected:
  GatherParams params(std::vector<CandidateType> types) {
    GatherParams p;
    p.internal = internal_;
    p.candidate_types = std::move(types);
    p.network_types = {NetworkType::Udp4};
    p.mdns_name = "0d1c3a4e-8c0f-4f6b-9a52-7a3d2c1b0e9f.local";
    p.interface_filter = [](std::string_view name) { return name == "lo"; };
    p.include_loopback = true;
    return p;
  }

  // Runs the gathering and returns what the candidate handler saw, the end marker as a null candidate.
  std::vector<CandidatePtr> gather(GatherParams p) {
    loop_.spawn(run_gathering(std::move(p)));
    loop_.run_ready();
    return seen_;
  }

  void SetUp() override {
    internal_->on_candidate([this](const CandidatePtr& c) { seen_.push_back(c); });
  }
  void TearDown() override {
    (void)internal_->close();
    loop_.run_ready();
  }

  runtime::TestLoop loop_;
  std::shared_ptr<AgentInternal> internal_ = AgentInternal::create(loop_.executor(), loop_.clock(), AgentConfig{});
  std::vector<CandidatePtr> seen_;
};

TEST_F(LoopbackGathering, HostCandidatesThenTheMarker) {
  const auto seen = gather(params({CandidateType::Host}));
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_TRUE(seen[0]);
  EXPECT_EQ(seen[1], nullptr);
  EXPECT_EQ(seen[0]->candidate_type(), CandidateType::Host);
  EXPECT_EQ(seen[0]->address(), "127.0.0.1");
  EXPECT_EQ(seen[0]->priority(), 2130706431u);
  ASSERT_TRUE(seen[0]->conn());
  const auto bound = seen[0]->conn()->local_addr();
  ASSERT_TRUE(bound);
  EXPECT_EQ(seen[0]->addr(), (SocketAddress{make_address("127.0.0.1"), bound->port}));
  EXPECT_NE(bound->port, 0);
  EXPECT_EQ(internal_->gathering_state(), GatheringState::Complete);
}

TEST_F(LoopbackGathering, NoCandidateTypesGiveOnlyTheMarker) {
  EXPECT_THAT(gather(params({})), ElementsAre(nullptr));
  EXPECT_EQ(internal_->gathering_state(), GatheringState::Complete);
}

TEST_F(LoopbackGathering, PublishesTheMdnsNameOverTheLocalAddress) {
  auto p = params({CandidateType::Host});
  p.mdns_mode = MulticastDnsMode::QueryAndGather;
  const auto seen = gather(std::move(p));
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_TRUE(seen[0]);
  EXPECT_EQ(seen[0]->address(), "0d1c3a4e-8c0f-4f6b-9a52-7a3d2c1b0e9f.local");
  EXPECT_EQ(seen[0]->addr().ip, make_address("127.0.0.1"));
  EXPECT_EQ(seen[0]->network_type(), NetworkType::Udp4);
}

TEST_F(LoopbackGathering, HostMappingPublishesTheExternalAddressOnTheLocalPort) {
  auto p = params({CandidateType::Host, CandidateType::ServerReflexive});
  p.ext_ip_mapper = mapper({"203.0.113.7"}, CandidateType::Host);
  const auto seen = gather(std::move(p));
  ASSERT_EQ(seen.size(), 2u) << "a host mapping starts no server-reflexive task";
  ASSERT_TRUE(seen[0]);
  EXPECT_EQ(seen[0]->address(), "203.0.113.7");
  EXPECT_EQ(seen[0]->port(), seen[0]->conn()->local_addr()->port);
  EXPECT_EQ(seen[0]->conn()->local_addr()->ip, make_address("127.0.0.1"));
}

TEST_F(LoopbackGathering, ServerReflexiveMappingOnTheWildcardSocket) {
  const struct {
    const char* entry;
    bool candidate;
  } cases[] = {{"203.0.113.7", true}, {"203.0.113.7/10.0.0.2", false}};
  for (const auto& c : cases) {
    seen_.clear();
    internal_->set_gathering_state(GatheringState::Gathering);
    auto p = params({CandidateType::ServerReflexive});
    p.ext_ip_mapper = mapper({c.entry}, CandidateType::ServerReflexive);
    runtime::trace::Capture trace;
    const auto seen = gather(std::move(p));
    ASSERT_EQ(seen.size(), c.candidate ? 2u : 1u) << c.entry;
    EXPECT_EQ(seen.back(), nullptr) << c.entry;
    if (!c.candidate) {
      bool warned = false;
      for (const auto& e : trace.events()) {
        warned |=
            e.message.starts_with("[controlled]: 1:1 NAT mapping is enabled but no external IP is found for 0.0.0.0:");
      }
      EXPECT_TRUE(warned) << c.entry;
      continue;
    }
    const auto& srflx = *seen[0];
    EXPECT_EQ(srflx.candidate_type(), CandidateType::ServerReflexive);
    EXPECT_EQ(srflx.address(), "203.0.113.7");
    EXPECT_EQ(srflx.priority(), 1694498815u);
    ASSERT_TRUE(srflx.related_address());
    EXPECT_EQ(srflx.related_address()->address, "0.0.0.0");
    EXPECT_EQ(srflx.related_address()->port, srflx.port());
    EXPECT_EQ(srflx.conn()->local_addr()->port, srflx.port());
  }
}

TEST_F(LoopbackGathering, OnAMuxEveryHostCandidateSharesTheMuxSocket) {
  auto socket = net::bind_udp(loop_.executor(), {make_address("127.0.0.1"), 0});
  ASSERT_TRUE(socket);
  auto mux = UDPMuxDefault::create(*socket, loop_.executor());
  ASSERT_TRUE(internal_->restart("muxufrag", "muxpassword0123456789"));
  auto p = params({CandidateType::Host, CandidateType::ServerReflexive});
  p.udp_network.mux = mux;
  const auto seen = gather(std::move(p));
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_TRUE(seen[0]);
  EXPECT_EQ(seen[0]->address(), "127.0.0.1");
  EXPECT_EQ(seen[0]->port(), (*socket)->local_addr()->port);
  EXPECT_EQ(seen[0]->conn(), *mux->get_conn("muxufrag"));
  mux->close();
}

TEST(AgentGathering, AnAgentOnAMuxLeavesItWhenItCloses) {
  runtime::TestLoop loop;
  auto socket = net::bind_udp(loop.executor(), {make_address("127.0.0.1"), 0});
  ASSERT_TRUE(socket);
  auto mux = UDPMuxDefault::create(*socket, loop.executor());
  AgentConfig config;
  config.local_ufrag = "muxufrag";
  config.local_pwd = "muxpassword0123456789";
  config.candidate_types = {CandidateType::Host};
  config.udp_network.mux = mux;
  auto agent = Agent::create(loop.executor(), std::move(config), loop.clock());
  ASSERT_TRUE(agent);
  ASSERT_TRUE(mux->get_conn("muxufrag"));
  auto request = stun::Message::build(stun::MessageType{stun::Method::Binding, stun::MessageClass::Request},
                                      stun::new_transaction_id(), stun::Username{"muxufrag:peer"});
  const net::SocketAddr from{make_address("127.0.0.1"), 9};
  EXPECT_NE(mux->route(request->raw(), from), nullptr);
  (void)(*agent)->close();
  EXPECT_EQ(mux->route(request->raw(), from), nullptr);
  mux->close();
  loop.run_ready();
}

TEST(AgentGathering, CandidatesThenTheEndOnceAndNoSecondRun) {
  runtime::TestLoop loop;
  AgentConfig config;
  config.network_types = {NetworkType::Udp4};
  config.candidate_types = {CandidateType::Host};
  config.include_loopback = true;
  config.interface_filter = [](std::string_view name) { return name == "lo"; };
  auto agent = Agent::create(loop.executor(), std::move(config), loop.clock());
  ASSERT_TRUE(agent);
  EXPECT_EQ((*agent)->gather_candidates().error().kind(), ErrorKind::ErrNoOnCandidateHandler);
  std::vector<CandidatePtr> seen;
  (*agent)->on_candidate([&](const CandidatePtr& c) { seen.push_back(c); });
  ASSERT_TRUE((*agent)->gather_candidates());
  EXPECT_EQ((*agent)->gather_candidates().error().kind(), ErrorKind::ErrMultipleGatherAttempted);
  loop.run_ready();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]->address(), "127.0.0.1");
  EXPECT_EQ(seen[1], nullptr);
  EXPECT_EQ((*agent)->gather_candidates().error().kind(), ErrorKind::ErrMultipleGatherAttempted);
  EXPECT_THAT((*agent)->get_local_candidates(), ElementsAre(seen[0]));
  (void)(*agent)->close();
  loop.run_ready();
}

}  // namespace
}  // namespace zv::ice
