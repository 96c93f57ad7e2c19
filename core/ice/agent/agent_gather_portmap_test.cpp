#include "core/ice/agent/agent_gather_portmap.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/ice/agent/agent_pair_test_support.hpp"
#include "core/runtime/runtime.hpp"

namespace zv::ice {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::make_address_v4;

TEST(PortmapAddresses, TheFirstTwoDistinctPrivateIpv4AddressesInListOrder) {
  std::vector<boost::asio::ip::address> locals;
  for (const char* ip : {"8.8.8.8", "fe80::1", "127.0.0.1", "10.10.10.10", "192.168.1.2", "192.168.1.2", "10.0.0.5",
                         "172.16.0.9"}) {
    locals.push_back(make_address(ip));
  }
  EXPECT_EQ(portmap_addresses(locals),
            (std::vector<portmap::Ipv4>{make_address_v4("192.168.1.2"), make_address_v4("10.0.0.5")}));
  EXPECT_TRUE(portmap_addresses({make_address("203.0.114.9"), make_address("::1")}).empty());
}

TEST(PortmapAcquire, AddressesThatMayNotBeMappedSendNothingAndLeaveTheCacheAlone) {
  // Outside a namespace of the test's own, no router of this machine's network may be asked.
  ASSERT_EQ(setenv("ZV_ROUTER_PROTOCOLS", "namespaces-only", 1), 0);
  auto runtime = runtime::Runtime::create(1, "portmap-acquire");
  ASSERT_TRUE(runtime);
  portmap::MappingCache cache;
  struct Case {
    const char* ip;
    std::uint16_t port;
  };
  for (const Case& c : std::initializer_list<Case>{{"203.0.114.9", 40000}, {"10.10.10.10", 40000},
                                                   {"192.168.77.2", 0}, {"192.168.77.2", 40000}}) {
    SCOPED_TRACE(c.ip);
    auto done = testing::start_on(**runtime, portmap::acquire_mapping((*runtime)->executor(), runtime::system_clock(),
                                                                     cache, make_address_v4(c.ip), c.port));
    ASSERT_EQ(done.wait_for(testing::kHangGuard), std::future_status::ready);
    EXPECT_FALSE(done.get());
  }
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace zv::ice
