#include "core/runtime/warning_limiter.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zv::runtime::trace {
namespace {

using namespace std::chrono_literals;

TEST(WarningLimiter, WritesAFewLinesASecondAndCountsWhatItLeftOut) {
  auto clock = std::make_shared<ManualClock>();
  WarningLimiter limiter(clock, 5);
  for (int i = 0; i < 5; ++i) {
    const auto line = limiter.admit("10.0.0.1:1");
    ASSERT_TRUE(line) << i;
    EXPECT_EQ(line->left_out, 0u);
  }
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(limiter.admit("10.0.0.1:1"));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(limiter.admit("10.0.0.2:2"));

  clock->advance(199ms);
  EXPECT_FALSE(limiter.admit("10.0.0.2:2")) << "a line's share of the second has not passed yet";
  clock->advance(1ms);
  const auto line = limiter.admit("10.0.0.2:2");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->left_out, 11u);
  EXPECT_EQ(line->left_out_from_source, 4u);
  EXPECT_FALSE(limiter.admit("10.0.0.1:1"));

  clock->advance(1h);  // an idle hour gives one second's lines, not more
  const auto first = limiter.admit("10.0.0.1:1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->left_out, 1u);
  EXPECT_EQ(first->left_out_from_source, 8u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(limiter.admit("10.0.0.1:1"));
  EXPECT_FALSE(limiter.admit("10.0.0.1:1"));
}

TEST(WarningLimiter, AFloodFromThousandsOfSourcesWritesBoundedCountedLines) {
  auto clock = std::make_shared<ManualClock>();
  Capture capture;
  WarningLimiter limiter(clock);
  // 10,000 warnings from 5,000 sources: every tenth from one busy source, the rest spread over 4,999 others.
  const std::string busy = "10.9.9.9:9";
  const auto source = [&](int i) {
    if (i % 10 == 0) return busy;
    const int n = i % 4'999;
    return "10.1." + std::to_string(n / 250) + "." + std::to_string(n % 250) + ":9";
  };
  for (int i = 0; i < 10'000; ++i) limiter.warn("test", "bad packet", source(i), {{"n", i}});
  EXPECT_EQ(capture.find("bad packet").size(), WarningLimiter::kLinesPerSecond);

  clock->advance(1s);
  limiter.warn("test", "bad packet", busy, {{"n", 10'000}});
  const auto lines = capture.find("bad packet");
  ASSERT_EQ(lines.size(), WarningLimiter::kLinesPerSecond + 1);
  EXPECT_FALSE(lines.front().field("left_out")) << "a line after none left out carries no count";
  EXPECT_EQ(lines.back().field("n"), "10000");
  EXPECT_EQ(lines.back().field("left_out"), std::to_string(10'000 - WarningLimiter::kLinesPerSecond));
  EXPECT_EQ(lines.back().field("left_out_from_source"), "999") << "all of the busy source's but its first";
}

}  // namespace
}  // namespace zv::runtime::trace
