// The path as transport-wide feedback shows it: queueing delay over a drifting floor, loss verdicts over enough
// packets, and the rate that arrived.
#include "core/session/path_feedback.hpp"

#include <gtest/gtest.h>

#include <set>

namespace zv::rtc_session {
namespace {

// `count` packets of 1000 bytes sent 1 ms apart from `sent_us`, each arriving `offset_us` + `queue_us` later
// (the offset stands for the two clocks' difference); those at `lost` indexes never arrive.
rtc::TransportFeedback batch(std::int64_t sent_us, int count, std::int64_t queue_us, std::set<int> lost = {},
                             std::int64_t offset_us = 5'000'000) {
  rtc::TransportFeedback b;
  for (int i = 0; i < count; ++i) {
    const std::int64_t sent = sent_us + 1000 * i;
    std::optional<std::int64_t> arrival;
    if (!lost.contains(i)) arrival = sent + offset_us + queue_us;
    b.push_back({0, std::uint16_t(i), sent, 1000, arrival});
  }
  return b;
}

TEST(PathFeedback, QueueingDelayIsTheRiseOverTheRecentFloor) {
  struct Step {
    std::int64_t sent_us;
    std::int64_t queue_us;
    std::int64_t expected_us;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a steady path shows no queue, whatever the clocks' offset", {{0, 0, 0}, {100'000, 0, 0}, {200'000, 0, 0}}},
      {"a rising delay shows as queue", {{0, 0, 0}, {100'000, 10'000, 10'000}, {200'000, 30'000, 30'000}}},
      {"a falling delay never reads below the floor", {{0, 20'000, 0}, {100'000, 5'000, 0}, {200'000, 5'000, 0}}},
      {"the floor is taken over a window: an old low delay is forgotten",
       {{0, 0, 0}, {5'000'000, 20'000, 20'000}, {11'000'000, 20'000, 0}}},
  };
  for (const auto& c : cases) {
    PathFeedback f;
    for (const auto& step : c.steps) {
      const auto sample = f.read(batch(step.sent_us, 10, step.queue_us));
      ASSERT_TRUE(sample) << c.what;
      EXPECT_EQ(sample->queue_delay_us, step.expected_us) << c.what << " at " << step.sent_us;
    }
  }
}

TEST(PathFeedback, LossIsJudgedOverEnoughPacketsAndTheArrivedRateOverTheTimeBetweenBatches) {
  PathFeedback f;
  // 30 with 5 lost: too few packets for a verdict, and no rate before a second batch.
  auto sample = f.read(batch(0, 30, 0, {1, 2, 3, 4, 5}));
  ASSERT_TRUE(sample);
  EXPECT_FALSE(sample->heavy_loss);
  EXPECT_FALSE(sample->recv_kbps);
  // 30 more with 2 lost: 7 of 60 is over a tenth. 28 kB arrived over 30 ms: 7466 kbit/s.
  sample = f.read(batch(30'000, 30, 0, {7, 8}));
  ASSERT_TRUE(sample);
  EXPECT_TRUE(sample->heavy_loss);
  EXPECT_EQ(sample->recv_kbps, 7466u);
  // 60 with 6 lost: a tenth is not more than a tenth.
  sample = f.read(batch(60'000, 60, 0, {0, 10, 20, 30, 40, 50}));
  ASSERT_TRUE(sample);
  EXPECT_FALSE(sample->heavy_loss);
  // Everything lost: nothing to measure delay or rate by, but the losses count toward the next verdict.
  EXPECT_FALSE(f.read(batch(120'000, 10, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})));
  sample = f.read(batch(130'000, 40, 0));
  ASSERT_TRUE(sample);
  EXPECT_TRUE(sample->heavy_loss);
  EXPECT_EQ(sample->recv_kbps, 40u * 1000 * 8000 / (169'000 - 119'000));
}

}  // namespace
}  // namespace zv::rtc_session
