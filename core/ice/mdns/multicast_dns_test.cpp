#include "core/ice/mdns/multicast_dns.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zv::ice::mdns {
namespace {

using boost::asio::ip::make_address_v4;
using boost::asio::ip::make_network_v4;

TEST(MdnsOnLink, AnswersCountOnlyFromTheInterfacesOwnSubnetsOrLinkLocal) {
  const std::vector<boost::asio::ip::network_v4> subnets = {make_network_v4("10.77.1.1/24"),
                                                            make_network_v4("192.168.8.20/30"),
                                                            make_network_v4("203.0.113.5/32")};
  struct Case {
    const char* source;
    bool on_link;
  };
  const Case cases[] = {
      {"10.77.1.2", true},       {"10.77.1.255", true},    {"10.77.2.1", false},
      {"192.168.8.21", true},    {"192.168.8.24", false},  {"203.0.113.6", false},  // a /32 has no neighbours
      {"169.254.10.20", true},   {"169.255.0.1", false},   {"127.0.0.1", false},
      {"8.8.8.8", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_on_link(make_address_v4(c.source), subnets), c.on_link) << c.source;
  EXPECT_FALSE(is_on_link(make_address_v4("10.77.1.2"), {}));
  EXPECT_TRUE(is_on_link(make_address_v4("169.254.1.1"), {}));
}

}  // namespace
}  // namespace zv::ice::mdns
