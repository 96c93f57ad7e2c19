#include "core/rtc/ice_side.hpp"

#include <gtest/gtest.h>

namespace zv::rtc {
namespace {

using namespace std::chrono_literals;

TEST(AgentConfigFromSettings, OverridesAreCarriedAndAbsentOnesKeepTheAgentDefaults) {
  SettingEngine s;
  s.network_types = {NetworkType::Udp4, NetworkType::Udp6};
  s.ice_disconnected_timeout = 8s;
  s.ice_failed_timeout = 18s;
  s.ice_keepalive_interval = 1200ms;
  s.host_acceptance_min_wait = 0ms;
  s.srflx_acceptance_min_wait = 60ms;
  s.prflx_acceptance_min_wait = 90ms;
  s.relay_acceptance_min_wait = 320ms;
  s.interface_filter = [](std::string_view name) { return name != "zvx0"; };
  s.ip_filter = [](const boost::asio::ip::address& ip) { return !ip.is_loopback(); };
  auto c = agent_config(s, {});
  ASSERT_TRUE(c.interface_filter && c.ip_filter);
  EXPECT_FALSE(c.interface_filter("zvx0"));
  EXPECT_TRUE(c.interface_filter("zva0"));
  EXPECT_FALSE(c.ip_filter(boost::asio::ip::make_address("127.0.0.1")));
  EXPECT_EQ(c.network_types, (std::vector<ice::NetworkType>{ice::NetworkType::Udp4, ice::NetworkType::Udp6}));
  EXPECT_EQ(c.disconnected_timeout, ice::Duration(8s));
  EXPECT_EQ(c.failed_timeout, ice::Duration(18s));
  EXPECT_EQ(c.keepalive_interval, ice::Duration(1200ms));
  EXPECT_EQ(c.host_acceptance_min_wait, ice::Duration(0ms)) << "a present zero stays zero";
  EXPECT_EQ(c.srflx_acceptance_min_wait, ice::Duration(60ms));
  EXPECT_EQ(c.prflx_acceptance_min_wait, ice::Duration(90ms));
  EXPECT_EQ(c.relay_acceptance_min_wait, ice::Duration(320ms));
  EXPECT_FALSE(c.lite);
  EXPECT_TRUE(c.candidate_types.empty());
  EXPECT_TRUE(c.local_ufrag.empty());

  auto defaults = agent_config(SettingEngine{}, {});
  EXPECT_FALSE(defaults.failed_timeout);
  EXPECT_FALSE(defaults.relay_acceptance_min_wait);
  EXPECT_FALSE(defaults.interface_filter) << "no filter lets every interface pass";

  SettingEngine lite;
  lite.lite = true;
  EXPECT_EQ(agent_config(lite, {}).candidate_types, std::vector<ice::CandidateType>{ice::CandidateType::Host});
}

TEST(AgentConfigFromSettings, ServerUrlsKeepOrderTurnTakesCredentialsAndMalformedAreLeftOut) {
  Configuration config{{
      {{"stun:192.0.2.1:3478", "not a url", "turn:192.0.2.2?transport=tcp"}, "user", "secret"},
      {{"turns:relay.example:5349"}, "other", "pass"},
      {{"stun:192.0.2.3"}, "", ""},
  }};
  auto urls = agent_config(SettingEngine{}, config).urls;
  ASSERT_EQ(urls.size(), 4u);
  struct Row {
    ice::SchemeType scheme;
    std::string host;
    std::uint16_t port;
    std::string username, password;
  };
  const Row expected[] = {
      {ice::SchemeType::Stun, "192.0.2.1", 3478, "", ""},
      {ice::SchemeType::Turn, "192.0.2.2", 3478, "user", "secret"},
      {ice::SchemeType::Turns, "relay.example", 5349, "other", "pass"},
      {ice::SchemeType::Stun, "192.0.2.3", 3478, "", ""},
  };
  for (std::size_t i = 0; i < urls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(urls[i].scheme, expected[i].scheme);
    EXPECT_EQ(urls[i].host, expected[i].host);
    EXPECT_EQ(urls[i].port, expected[i].port);
    EXPECT_EQ(urls[i].username, expected[i].username);
    EXPECT_EQ(urls[i].password, expected[i].password);
  }
  EXPECT_EQ(urls[1].proto, ice::ProtoType::Tcp);
}

}  // namespace
}  // namespace zv::rtc
