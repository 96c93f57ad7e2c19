#include "core/runtime/random.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace zv::random {
namespace {

TEST(RandomTest, FillsEveryByteAndDiffersBetweenCalls) {
  // 4096 bytes that are all zero, or two equal draws, would mean the source is not being read.
  const auto first = bytes(4096);
  const auto second = bytes(4096);
  EXPECT_EQ(first.size(), 4096u);
  EXPECT_NE(first, second);
  std::set<std::uint8_t> values(first.begin(), first.end());
  EXPECT_GT(values.size(), 200u);
  EXPECT_TRUE(bytes(0).empty());
}

TEST(RandomTest, BelowStaysInRangeAndReachesEveryValue) {
  EXPECT_EQ(below(1), 0u);
  std::array<int, 7> hits{};
  for (int i = 0; i < 2000; ++i) {
    const auto v = below(7);
    ASSERT_LT(v, 7u);
    ++hits[v];
  }
  for (int h : hits) EXPECT_GT(h, 0);
  EXPECT_NE(u64(), u64());
}

}  // namespace
}  // namespace zv::random
