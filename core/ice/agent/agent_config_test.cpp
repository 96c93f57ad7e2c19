#include "core/ice/agent/agent_config.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zv::ice
