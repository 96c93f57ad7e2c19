#include <gtest/gtest.h>

#include "core/ice/util/ipv6_flags.hpp"
#include "core/ice/util/local_addresses.hpp"

namespace zv::ice::util {
namespace {

using boost::asio::ip::address;
using boost::asio::ip::make_address;

const std::vector<Interface> kInterfaces = {
    {"lo", {make_address("127.0.0.1"), make_address("::1")}},
    {"zva0", {make_address("10.77.0.1"), make_address("fd00:77::1")}},
    {"zvb0", {make_address("10.77.1.1"), make_address("10.77.0.1")}},
};

std::set<address> addresses(std::initializer_list<const char*> texts) {
  std::set<address> out;
  for (const char* t : texts) out.insert(make_address(t));
  return out;
}

TEST(LocalInterfaces, FiltersByLoopbackFamilyAndPredicates) {
  const std::vector<NetworkType> both = supported_network_types();
  const std::vector<NetworkType> v6_only = {NetworkType::Udp6};
  const std::vector<NetworkType> tcp4 = {NetworkType::Tcp4};
  const std::vector<NetworkType> none;
  struct Case {
    const char* name;
    std::span<const NetworkType> types;
    bool loopback;
    InterfaceFilter interface_filter;
    IpFilter ip_filter;
    std::set<address> expected;
  };
  const Case cases[] = {
      {"default", both, false, {}, {}, addresses({"10.77.0.1", "fd00:77::1", "10.77.1.1"})},
      {"loopback", both, true, {}, {}, addresses({"127.0.0.1", "::1", "10.77.0.1", "fd00:77::1", "10.77.1.1"})},
      {"ipv6 only", v6_only, false, {}, {}, addresses({"fd00:77::1"})},
      {"tcp4 counts as ipv4", tcp4, false, {}, {}, addresses({"10.77.0.1", "10.77.1.1"})},
      {"no types", none, true, {}, {}, {}},
      {"interface filter", both, false, [](std::string_view n) { return n != "zva0"; }, {},
       addresses({"10.77.1.1", "10.77.0.1"})},
      {"ip filter", both, false, {}, [](const address& a) { return a.is_v6(); }, addresses({"fd00:77::1"})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(local_interfaces(kInterfaces, c.interface_filter, c.ip_filter, c.types, c.loopback, false), c.expected)
        << c.name;
  }
}

TEST(Ipv6FlagChecker, NeverQueriesImpossibleInterfaceNames) {
  Ipv6FlagChecker checker;
  const auto v6 = make_address("::1").to_v6();
  EXPECT_FALSE(checker.flags(std::string(16, 'z'), v6));
  EXPECT_FALSE(checker.flags("", v6));
  EXPECT_FALSE(checker.flags(std::string_view("z\0a", 3), v6));
  EXPECT_FALSE(checker.is_unusable(std::string(16, 'z'), v6));
}

TEST(HostInterfaces, ListsTheLoopbackInterface) {
  const auto interfaces = host_interfaces();
  const bool has_loopback = std::any_of(interfaces.begin(), interfaces.end(), [](const Interface& i) {
    return std::any_of(i.addresses.begin(), i.addresses.end(), [](const address& a) { return a.is_loopback(); });
  });
  EXPECT_TRUE(has_loopback);
}

}  // namespace
}  // namespace zv::ice::util
