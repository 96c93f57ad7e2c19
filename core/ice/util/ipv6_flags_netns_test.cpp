// Reads IPv6 address flags inside a network namespace that the test creates: a deprecated and a tentative
// address are left out, an address with a harmless flag is offered.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "core/ice/test_support/netns.hpp"
#include "core/ice/util/ipv6_flags.hpp"
#include "core/ice/util/local_addresses.hpp"
#include "core/runtime/trace.hpp"

namespace zv::ice::util {
namespace {

using boost::asio::ip::make_address;

class Ipv6FlagsNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    ns_ = namespaces_.add("");
    ASSERT_FALSE(ns_.empty()) << "cannot create the network namespace " << namespaces_.name("")
                              << " (needs root and the ip tool)";
    const std::string in = "ip -n " + ns_ + " ";
    // zvd0 carries settled addresses (no duplicate detection); zva0 is up without a carrier (its veth peer is
    // down), so an address added there stays tentative.
    for (const std::string& step : {
             in + "link add zvd0 type veth peer name zve0",
             in + "link set zvd0 up",
             in + "link set zve0 up",
             in + "addr add 10.77.0.1/24 dev zvd0",
             in + "addr add fd00:77::1/64 dev zvd0 nodad",
             in + "addr add fd00:77::2/64 dev zvd0 nodad preferred_lft 0 valid_lft forever",
             in + "addr add fd00:77::4/64 dev zvd0 nodad home",
             in + "link add zva0 type veth peer name zvb0",
             in + "link set zva0 up",
             in + "addr add fd00:77:1::1/64 dev zva0",
         }) {
      ASSERT_TRUE(testing::run_quietly(step)) << "namespace setup failed: " << step;
    }
  }

  testing::Namespaces namespaces_{"zvt-ice-"};
  std::string ns_;
};

TEST_F(Ipv6FlagsNetns, LeavesOutDeprecatedAndTentativeAddresses) {
  const std::string failure = testing::run_in_namespace(ns_, [&] {
    Ipv6FlagChecker checker;
    const auto deprecated = checker.flags("zvd0", make_address("fd00:77::2").to_v6());
    ASSERT_TRUE(deprecated);
    EXPECT_NE(*deprecated & 0x20, 0u);  // IFA_F_DEPRECATED
    EXPECT_TRUE(checker.is_unusable("zvd0", make_address("fd00:77::2").to_v6()));
    EXPECT_TRUE(checker.is_unusable("zva0", make_address("fd00:77:1::1").to_v6()));
    const auto home = checker.flags("zvd0", make_address("fd00:77::4").to_v6());
    ASSERT_TRUE(home);
    EXPECT_NE(*home & 0x10, 0u);  // IFA_F_HOMEADDRESS, harmless
    EXPECT_FALSE(checker.is_unusable("zvd0", make_address("fd00:77::4").to_v6()));
    EXPECT_FALSE(checker.flags("zvd0", make_address("fd00:77::99").to_v6()));

    const std::vector<NetworkType> types = supported_network_types();
    runtime::trace::Capture trace;
    const auto chosen = local_interfaces(host_interfaces(), {}, {}, types, false);
    EXPECT_EQ(trace.find("skipping unusable local IPv6 fd00:77::2 on zvd0 (in6_flags=0x" + fmt::format("{:x}", *deprecated) +
                         ")")
                  .size(),
              1u);
    EXPECT_TRUE(chosen.contains(make_address("10.77.0.1")));
    EXPECT_TRUE(chosen.contains(make_address("fd00:77::1")));
    EXPECT_TRUE(chosen.contains(make_address("fd00:77::4")));
    EXPECT_FALSE(chosen.contains(make_address("fd00:77::2")));
    EXPECT_FALSE(chosen.contains(make_address("fd00:77:1::1")));
  });
  ASSERT_TRUE(failure.empty()) << failure;
}

}  // namespace
}  // namespace zv::ice::util
