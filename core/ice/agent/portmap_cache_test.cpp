#include "core/ice/agent/portmap_cache.hpp"

#include <gtest/gtest.h>

namespace zv::ice::portmap {
namespace {

using boost::asio::ip::make_address_v4;
using namespace std::chrono_literals;

const Ipv4 kLocal = make_address_v4("192.168.1.20");
const runtime::Clock::TimePoint kStart{std::chrono::hours(1)};
const CachedState kPcp = PortMapProtocol(PcpProtocol{make_address_v4("192.168.1.1")});

TEST(MappingCache, AMethodLivesSixHundredSecondsAndTheMarkOneHundredEighty) {
  MappingCache cache;
  cache.set(kLocal, kPcp, kStart);
  EXPECT_EQ(cache.get(kLocal, kStart + 599s), kPcp);
  EXPECT_FALSE(cache.is_unsupported(kLocal, kStart + 599s));
  EXPECT_FALSE(cache.get(kLocal, kStart + 600s)) << "an entry counts only before its expiry";

  cache.set(kLocal, UnsupportedMark{}, kStart);
  EXPECT_TRUE(cache.is_unsupported(kLocal, kStart + 179s));
  EXPECT_FALSE(cache.is_unsupported(kLocal, kStart + 180s));
  EXPECT_EQ(cache.size(), 0u) << "the expired lookup dropped the entry";
}

TEST(MappingCache, ReadingDoesNotExtendAndStoringReplaces) {
  MappingCache cache;
  cache.set(kLocal, kPcp, kStart);
  for (auto t = 0s; t < 600s; t += 100s) ASSERT_TRUE(cache.get(kLocal, kStart + t));
  EXPECT_FALSE(cache.get(kLocal, kStart + 600s));

  cache.set(kLocal, UnsupportedMark{}, kStart);
  cache.set(kLocal, kPcp, kStart + 10s);
  EXPECT_EQ(cache.get(kLocal, kStart + 200s), kPcp);
}

TEST(MappingCache, StoringIntoMoreThanFifteenLiveEntriesEmptiesTheTableFirst) {
  MappingCache cache;
  const auto address = [](int i) { return make_address_v4("10.0.0." + std::to_string(i)); };
  for (int i = 1; i <= 16; ++i) cache.set(address(i), kPcp, kStart);
  EXPECT_EQ(cache.size(), 16u);
  cache.set(address(17), kPcp, kStart);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.get(address(17), kStart));
  // Expired entries do not count towards the limit: ten methods live on while six marks expire.
  MappingCache mixed;
  for (int i = 1; i <= 10; ++i) mixed.set(address(i), kPcp, kStart);
  for (int i = 11; i <= 16; ++i) mixed.set(address(i), UnsupportedMark{}, kStart);
  mixed.set(address(17), kPcp, kStart + 200s);
  EXPECT_EQ(mixed.size(), 11u);
}

}  // namespace
}  // namespace zv::ice::portmap
