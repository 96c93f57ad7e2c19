#include "core/net/non_routable.hpp"

#include <gtest/gtest.h>

namespace zv::net {
namespace {

TEST(NonRoutable, TellsThePeerAddressesARelayCannotReach) {
  struct Case {
    const char* ip;
    bool non_routable;
  };
  const Case cases[] = {
      {"10.1.2.3", true},     {"127.0.0.1", true},      {"172.16.0.1", true},    {"172.32.0.1", false},
      {"192.168.1.1", true},  {"169.254.0.9", true},    {"224.0.0.251", true},   {"100.64.0.1", true},
      {"100.128.0.1", false}, {"198.19.255.1", true},   {"198.20.0.1", false},   {"6.6.1.1", true},
      {"6.7.1.1", false},     {"0.0.0.0", true},        {"255.255.255.255", true}, {"192.0.2.1", false},
      {"::", true},           {"::1", true},            {"fd00::1", true},       {"ff02::fb", true},
      {"fe80::1", true},      {"2001:db8::1", false},   {"::ffff:10.0.0.1", false},
      // Each range's edges.
      {"0.0.0.1", false},     {"100.100.0.1", true},    {"172.31.255.255", true}, {"198.18.0.1", true},
      {"239.255.255.255", true}, {"240.0.0.1", false},  {"8.8.8.8", false},      {"::ffff:192.168.1.1", false},
      {"fc00::1", true},      {"fd12::1", true},        {"ff02::1", true},       {"fec0::1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_non_routable_peer_ip(boost::asio::ip::make_address(c.ip)), c.non_routable) << c.ip;
  }
}

}  // namespace
}  // namespace zv::net
