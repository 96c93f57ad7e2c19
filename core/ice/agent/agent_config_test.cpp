#include "core/ice/agent/agent_config.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

namespace zv::ice {
namespace {

using namespace std::chrono_literals;

TEST(AgentConfig, DefaultsFillOnlyAbsentValues) {
  const AgentTimings defaults = resolve_timings(AgentConfig{});
  EXPECT_EQ(defaults.check_interval, 200ms);
  EXPECT_EQ(defaults.keepalive_interval, 2s);
  EXPECT_EQ(defaults.disconnected_timeout, 5s);
  EXPECT_EQ(defaults.failed_timeout, 25s);
  EXPECT_EQ(defaults.acceptance_min_wait(CandidateType::Host), 0s);
  EXPECT_EQ(defaults.acceptance_min_wait(CandidateType::ServerReflexive), 500ms);
  EXPECT_EQ(defaults.acceptance_min_wait(CandidateType::PeerReflexive), 1s);
  EXPECT_EQ(defaults.acceptance_min_wait(CandidateType::Relay), 2s);
  EXPECT_EQ(defaults.max_binding_requests, 24);

  // A present zero stays zero; only the check interval's zero means its default.
  AgentConfig zeros;
  zeros.check_interval = 50ms;
  zeros.disconnected_timeout = 0s;
  zeros.failed_timeout = 0s;
  zeros.keepalive_interval = 0s;
  zeros.srflx_acceptance_min_wait = 0s;
  zeros.max_binding_requests = 0;
  const AgentTimings set = resolve_timings(zeros);
  EXPECT_EQ(set.check_interval, 50ms);
  EXPECT_EQ(set.disconnected_timeout, 0s);
  EXPECT_EQ(set.failed_timeout, 0s);
  EXPECT_EQ(set.keepalive_interval, 0s);
  EXPECT_EQ(set.acceptance_min_wait(CandidateType::ServerReflexive), 0s);
  EXPECT_EQ(set.max_binding_requests, 0);
}

TEST(AgentConfig, MulticastDnsHostNames) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {{"myhost.local", true}, {".local", true},        {"a.b.local", false},
                        {"myhost.LOCAL", false}, {"local", false},      {"myhost", false}};
  for (const auto& c : cases) {
    AgentConfig config;
    config.multicast_dns_host_name = c.name;
    const auto name = multicast_dns_host_name(config);
    if (c.valid) {
      EXPECT_EQ(name, c.name);
    } else {
      ASSERT_FALSE(name) << c.name;
      EXPECT_EQ(name.error(), Error(ErrorKind::ErrInvalidMulticastDnshostName)) << c.name;
    }
  }
  const auto generated = multicast_dns_host_name(AgentConfig{});
  ASSERT_TRUE(generated);
  EXPECT_EQ(generated->size(), 36 + 6);
  EXPECT_TRUE(generated->ends_with(".local"));
}

TEST(AgentConfig, CandidateTypesAgainstLiteAndServers) {
  using T = CandidateType;
  const Url stun = *Url::parse_url("stun:stun.example.org:3478");
  struct Case {
    bool lite;
    std::vector<T> types;
    bool with_server;
    std::optional<ErrorKind> error;
  };
  const Case cases[] = {
      {false, {}, false, std::nullopt},
      {true, {}, false, ErrorKind::ErrLiteUsingNonHostCandidates},
      {true, {T::Host}, false, std::nullopt},
      {true, {T::Host, T::Relay}, false, ErrorKind::ErrLiteUsingNonHostCandidates},
      {true, {T::Host}, true, ErrorKind::ErrUselessUrlsProvided},
      {false, {T::Host}, true, ErrorKind::ErrUselessUrlsProvided},
      {false, {T::Relay}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    AgentConfig config;
    config.lite = c.lite;
    config.candidate_types = c.types;
    if (c.with_server) config.urls.push_back(stun);
    const auto types = effective_candidate_types(config);
    if (c.error) {
      ASSERT_FALSE(types);
      EXPECT_EQ(types.error(), Error(*c.error));
    } else {
      ASSERT_TRUE(types) << types.error().text();
      const std::vector<T> defaults{T::Host, T::ServerReflexive, T::Relay};
      EXPECT_EQ(*types, c.types.empty() ? defaults : c.types);
    }
  }
}

TEST(AgentConfig, OneToOneNatMappingAgainstModeAndCandidateTypes) {
  using T = CandidateType;
  using M = MulticastDnsMode;
  using E = ErrorKind;
  const std::vector<T> all{T::Host, T::ServerReflexive, T::Relay};
  const struct {
    std::vector<std::string> ips;
    T type;
    M mode;
    std::vector<T> types;
    std::optional<E> error;
    bool mapper;
  } cases[] = {
      {{}, T::Host, M::QueryAndGather, all, std::nullopt, false},
      {{"203.0.113.7"}, T::Unspecified, M::Disabled, all, std::nullopt, true},
      {{"203.0.113.7"}, T::Host, M::QueryAndGather, all, E::ErrMulticastDnsWithNat1to1IpMapping, false},
      {{"203.0.113.7"}, T::Host, M::QueryOnly, {T::Relay}, E::ErrIneffectiveNat1to1IpMappingHost, false},
      {{"203.0.113.7"}, T::ServerReflexive, M::QueryAndGather, all, std::nullopt, true},
      {{"203.0.113.7"}, T::ServerReflexive, M::Disabled, {T::Host, T::Relay}, E::ErrIneffectiveNat1to1IpMappingSrflx,
       false},
      {{"203.0.113.7"}, T::Relay, M::Disabled, all, E::ErrUnsupportedNat1to1IpCandidateType, false},
      {{"203.0.113.7", "203.0.113.8"}, T::Host, M::Disabled, all, E::ErrInvalidNat1to1IpMapping, false},
      {{"203.0.113.7/10.0.0.2", "2001:db8::1/10.0.0.3"}, T::Host, M::Disabled, all, E::ErrInvalidNat1to1IpMapping,
       false},
  };
  for (const auto& c : cases) {
    AgentConfig config;
    config.nat_1to1_ips = c.ips;
    config.nat_1to1_ip_candidate_type = c.type;
    config.multicast_dns_mode = c.mode;
    const auto mapper = init_ext_ip_mapping(config, c.types);
    const std::string what = c.ips.empty() ? "none" : c.ips[0];
    if (c.error) {
      ASSERT_FALSE(mapper) << what;
      EXPECT_EQ(mapper.error(), Error(*c.error)) << what;
    } else {
      ASSERT_TRUE(mapper) << what << ": " << mapper.error().text();
      EXPECT_EQ(*mapper != nullptr, c.mapper) << what;
    }
  }
}

TEST(AgentConfig, MulticastDnsConnectionOnlyWhenEnabledAndAddressParses) {
  boost::asio::io_context io;
  AgentConfig config;
  auto none = create_multicast_dns(io.get_executor(), runtime::system_clock(), config, "x.local");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);
  // Refused before anything opens.
  config.multicast_dns_mode = MulticastDnsMode::QueryOnly;
  config.multicast_dns_dest_addr = "not an address";
  auto bad = create_multicast_dns(io.get_executor(), runtime::system_clock(), config, "x.local");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::ParseIp);
  config.multicast_dns_dest_addr = "[::]:5353";
  auto v6 = create_multicast_dns(io.get_executor(), runtime::system_clock(), config, "x.local");
  ASSERT_FALSE(v6);
  EXPECT_EQ(v6.error().kind(), ErrorKind::Mdns);
}

}  // namespace
}  // namespace zv::ice
