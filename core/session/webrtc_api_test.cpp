#include "core/session/webrtc_api.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

namespace zv::rtc_session {
namespace {

using namespace std::chrono_literals;

TEST(WebrtcApi, InterfaceFilter) {
  struct Case {
    const char* name;
    bool kept;
  };
  const Case cases[] = {
      {"lo0", false},   {"lo", false},     {"utun4", false}, {"awdl0", false}, {"llw0", false},   {"anpi1", false},
      {"Docker0", false}, {"veth12ab", false}, {"tun0", false}, {"tap3", false}, {"ppp0", false}, {"ipsec0", false},
      {"gif0", false},  {"stf0", false},   {"vboxnet0", false}, {"vmnet8", false}, {"bridge0", true}, {"en7", true},
      {"eth0", true},   {"zva0", true},    {"l", true},      {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(keep_interface(c.name), c.kept) << c.name;
}

TEST(WebrtcApi, LocalAddressFilter) {
  struct Case {
    const char* address;
    bool kept;
  };
  const Case cases[] = {
      {"10.10.10.10", false}, {"10.10.10.11", true}, {"198.19.1.1", false}, {"198.17.255.255", true},
      {"6.6.6.6", false},     {"0.0.0.0", false},    {"127.0.0.2", false},  {"224.0.0.251", false},
      {"239.1.1.1", false},   {"169.254.9.9", false}, {"192.168.1.5", true}, {"10.77.1.2", true},
      {"fe80::1", false},     {"fc00::1", false},    {"fd12::1", false},    {"::", false},
      {"::1", false},         {"ff02::1", false},    {"2409:8a00::1", true}, {"2001:0:5ef5::1", false},
      {"2001:db8::1", false}, {"2002:c000:204::1", false}, {"2001:470::1", true},
  };
  for (const Case& c : cases) EXPECT_EQ(keep_local_ip(boost::asio::ip::make_address(c.address)), c.kept) << c.address;
}

TEST(WebrtcApi, SettingsOfEveryPeerConnection) {
  boost::asio::io_context io;
  const auto api = build_webrtc_api(io.get_executor());
  ASSERT_TRUE(api);
  const rtc::SettingEngine& s = (*api)->settings();
  EXPECT_EQ(s.network_types, (std::vector{rtc::NetworkType::Udp4, rtc::NetworkType::Udp6}));
  EXPECT_EQ(s.ice_disconnected_timeout, 8s);
  EXPECT_EQ(s.ice_failed_timeout, 18s);
  EXPECT_EQ(s.ice_keepalive_interval, 1200ms);
  EXPECT_EQ(s.host_acceptance_min_wait, 0ms);
  EXPECT_EQ(s.srflx_acceptance_min_wait, 60ms);
  EXPECT_EQ(s.prflx_acceptance_min_wait, 90ms);
  EXPECT_EQ(s.relay_acceptance_min_wait, 320ms);
  EXPECT_FALSE(s.include_loopback || s.lite || s.external_transport);
  ASSERT_TRUE(s.interface_filter && s.ip_filter);
  EXPECT_FALSE(s.interface_filter("lo"));
  EXPECT_FALSE(s.ip_filter(boost::asio::ip::make_address("127.0.0.1")));

  const auto loopback = build_webrtc_api(io.get_executor(), NetworkFilters::loopback_for_tests());
  ASSERT_TRUE(loopback);
  EXPECT_TRUE((*loopback)->settings().include_loopback);
  EXPECT_TRUE((*loopback)->settings().interface_filter("lo"));
  EXPECT_TRUE((*loopback)->settings().ip_filter(boost::asio::ip::make_address("127.0.0.1")));
}

}  // namespace
}  // namespace zv::rtc_session
