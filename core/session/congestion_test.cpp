#include "core/session/congestion.hpp"

#include <gtest/gtest.h>

namespace zv::rtc_session {
namespace {

constexpr std::uint64_t kT = 1'700'000'000'000;

TEST(Congestion, NewAndConfigure) {
  WanCongestionController c(6000);
  EXPECT_EQ(c.route_class(), RouteClass::Direct);
  EXPECT_EQ(c.floor_kbps(), 1500u);
  EXPECT_EQ(c.max_kbps(), 6000u);
  EXPECT_EQ(c.ceiling_kbps(), 6000u);
  EXPECT_EQ(c.current_kbps(), 6000u);

  struct Case {
    RouteClass klass;
    std::uint32_t start, floor, max;
    std::uint32_t want_start, want_floor, want_max;
  };
  const Case cases[] = {
      {RouteClass::Lan, 3000, 4000, 3000, 4000, 4000, 4000},  // the floor lifts the maximum
      {RouteClass::Relay, 1400, 600, 2500, 1400, 600, 2500},
      {RouteClass::Relay, 100, 200, 300, 600, 600, 600},  // the floor is at least 600
      {RouteClass::Direct, 30000, 1500, 20000, 20000, 1500, 20000},
  };
  for (const Case& k : cases) {
    c.configure_route(k.klass, k.start, k.floor, k.max, kT);
    EXPECT_EQ(c.route_class(), k.klass);
    EXPECT_EQ(c.start_kbps(), k.want_start);
    EXPECT_EQ(c.current_kbps(), k.want_start);
    EXPECT_EQ(c.floor_kbps(), k.want_floor);
    EXPECT_EQ(c.max_kbps(), k.want_max);
    EXPECT_EQ(c.ceiling_kbps(), k.want_max);
  }
}

TEST(Congestion, RouteProfiles) {
  struct Case {
    RouteClass klass;
    const char* label;
    std::uint32_t p, r;
    bool stream_row;
    RouteProfile want;
  };
  const Case cases[] = {
      {RouteClass::Relay, "云端 TURN-TCP 转发 (UDP 受限穿透)", 30000, 3000, true, {1400, 600, 2500}},
      {RouteClass::Relay, "云端 TURNS-TLS 443 转发 (强防火墙穿透)", 30000, 1000, true, {1000, 600, 1000}},
      {RouteClass::Relay, "云端 TURN-UDP 转发 (对称 NAT 穿透)", 30000, 5000, true, {1800, 600, 4000}},
      {RouteClass::Relay, "云端 TURN-TCP 转发 (UDP 受限穿透)", 30000, 5000, false, {1800, 600, 4000}},
      {RouteClass::Direct, "", 30000, 5000, true, {8000, 1500, 20000}},
      {RouteClass::Direct, "", 5000, 5000, true, {5000, 1500, 5000}},
      {RouteClass::Lan, "", 50000, 5000, true, {50000, 4000, 50000}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(route_profile(k.klass, k.label, k.p, k.r, k.stream_row), k.want) << k.label << " " << k.p;
  }
}

TEST(Congestion, QuietReportsRaiseARelayRateAfterAStreakOfThree) {
  WanCongestionController c(8000);
  c.configure_route(RouteClass::Relay, 1400, 600, 2500, kT);
  EXPECT_EQ(c.on_network_feedback(40000, 0, 1300, kT + 1000), (RateChange{false, 1400}));
  EXPECT_EQ(c.on_network_feedback(40000, 0, 1300, kT + 2000), (RateChange{false, 1400}));
  EXPECT_EQ(c.on_network_feedback(40000, 0, 1300, kT + 3000), (RateChange{true, 1600}));
  // The next increase waits 2000 ms and then needs the received rate (1600 * 45 / 100 = 720).
  EXPECT_EQ(c.on_network_feedback(40000, 0, 1300, kT + 4999), (RateChange{false, 1600}));
  EXPECT_EQ(c.on_network_feedback(40000, 0, 719, kT + 5000), (RateChange{false, 1600}));
  EXPECT_EQ(c.on_network_feedback(40000, 0, 720, kT + 5001), (RateChange{true, 1800}));
}

TEST(Congestion, QueueingDelayAndExcessOnADirectRoute) {
  WanCongestionController c(8000);
  c.configure_route(RouteClass::Direct, 8000, 1500, 20000, kT);
  EXPECT_FALSE(c.on_network_feedback(30000, 0, 8000, kT + 100).changed);
  // RTT 80: smoothed 0.55 * 80 + 0.45 * 30 = 57.5, queue 27.5: 85 %.
  EXPECT_EQ(c.on_network_feedback(80000, 0, 8000, kT + 200), (RateChange{true, 6800}));
  EXPECT_DOUBLE_EQ(*c.smoothed_rtt_ms(), 57.5);
  // RTT 100 at once: congested (queue 50.9, excess 70), but the last decrease is too recent.
  EXPECT_EQ(c.on_network_feedback(100000, 0, 8000, kT + 1399), (RateChange{false, 6800}));
  EXPECT_EQ(c.on_network_feedback(100000, 0, 8000, kT + 1400), (RateChange{true, 4896}));  // 72 %
}

TEST(Congestion, ExcessAloneIsCongestion) {
  WanCongestionController c(8000);
  c.configure_route(RouteClass::Direct, 8000, 1500, 20000, kT);
  c.on_network_feedback(10000, 0, 8000, kT + 100);
  // One sample 65 ms above the baseline: smoothed 0.55 * 75 + 0.45 * 10 = 45.75 -> queue 35.75, excess 65.
  EXPECT_EQ(c.on_network_feedback(75000, 0, 8000, kT + 200), (RateChange{true, 5760}));
}

TEST(Congestion, KeyframeRequestsInReports) {
  struct Case {
    const char* what;
    RouteClass klass;
    std::vector<std::uint32_t> warmup_rtts_us;
    std::uint32_t rtt_us;
    std::uint16_t keyframes;
    RateChange want;
  };
  const Case cases[] = {
      {"relay, queue over 40: 65 %", RouteClass::Relay, {10000}, 101112, 2, {true, 1170}},
      {"relay, quiet: 78 %", RouteClass::Relay, {10000}, 10000, 1, {true, 1404}},
      {"direct, no RTT at all: 78 %", RouteClass::Direct, {}, 0, 1, {true, 1404}},
      {"lan, one request: nothing", RouteClass::Lan, {}, 0, 1, {false, 5000}},
      {"lan, two requests: 80 %", RouteClass::Lan, {}, 0, 2, {true, 4000}},
  };
  for (const Case& k : cases) {
    WanCongestionController c(8000);
    const std::uint32_t start = k.klass == RouteClass::Lan ? 5000 : 1800;
    c.configure_route(k.klass, start, k.klass == RouteClass::Lan ? 4000 : 600, 20000, kT);
    for (const auto rtt : k.warmup_rtts_us) c.on_network_feedback(rtt, 0, 0, kT + 10);
    EXPECT_EQ(c.on_network_feedback(k.rtt_us, k.keyframes, 0, kT + 20), k.want) << k.what;
  }
}

TEST(Congestion, LanRules) {
  WanCongestionController c(8000);
  c.configure_route(RouteClass::Lan, 10000, 4000, 20000, kT);
  EXPECT_EQ(c.on_network_feedback(0, 2, 0, kT + 10), (RateChange{true, 8000}));
  EXPECT_EQ(c.on_network_feedback(0, 2, 0, kT + 1509), (RateChange{false, 8000}));
  EXPECT_EQ(c.on_network_feedback(0, 2, 0, kT + 1510), (RateChange{true, 6400}));
  // Quiet: up by max(15 %, 1500) once 2500 ms after the last increase and 3000 ms after the last decrease.
  EXPECT_EQ(c.on_network_feedback(0, 0, 0, kT + 4509), (RateChange{false, 6400}));
  EXPECT_EQ(c.on_network_feedback(0, 0, 0, kT + 4510), (RateChange{true, 7900}));
  EXPECT_EQ(c.on_network_feedback(0, 0, 0, kT + 7009), (RateChange{false, 7900}));
  EXPECT_EQ(c.on_network_feedback(0, 0, 0, kT + 7010), (RateChange{true, 9400}));
  EXPECT_EQ(c.on_network_feedback(0, 1, 0, kT + 20000), (RateChange{false, 9400})) << "one request: nothing";
  EXPECT_EQ(c.on_network_feedback(0, 0, 0, kT + 20000), (RateChange{true, 10900}));
  EXPECT_EQ(c.on_pli_received(kT + 30000), (RateChange{false, 10900}));
  EXPECT_EQ(c.on_pli_received(kT + 30001), (RateChange{false, 10900})) << "keyframe requests never lower a LAN rate";
}

TEST(Congestion, IncreasesStayUnderTheCeilingAndAreSpaced) {
  WanCongestionController c(8000);
  c.configure_route(RouteClass::Direct, 8000, 1500, 20000, kT);
  ASSERT_FALSE(c.set_user_ceiling(9000));
  std::uint64_t t = kT;
  std::uint64_t last_change = kT;
  for (int i = 0; i < 40; ++i) {
    t += 500;
    const RateChange r = c.on_network_feedback(20000, 0, 100000, t);
    EXPECT_LE(r.kbps, 9000u);
    if (r.changed) {
      EXPECT_GE(t - last_change, 2000u);
      last_change = t;
    }
  }
  EXPECT_EQ(c.current_kbps(), 9000u);
  // After a decrease (which also ends the quiet streak), the next increase waits 3000 ms.
  c.on_queue_overflow(t);
  ASSERT_EQ(c.current_kbps(), 6750u);
  EXPECT_FALSE(c.on_network_feedback(20000, 0, 0, t + 1000).changed);
  EXPECT_FALSE(c.on_network_feedback(20000, 0, 0, t + 2000).changed);
  EXPECT_FALSE(c.on_network_feedback(20000, 0, 0, t + 2999).changed);
  EXPECT_EQ(c.on_network_feedback(20000, 0, 0, t + 3000), (RateChange{true, 7560}))
      << "below the start rate the received rate is not tested";
}

TEST(Congestion, BaselineCreepsUpAfterTwentyFiveSeconds) {
  WanCongestionController c(8000);
  c.configure_route(RouteClass::Direct, 8000, 1500, 20000, kT);
  c.on_network_feedback(20000, 0, 0, kT);
  c.on_network_feedback(50000, 0, 0, kT + 24999);
  EXPECT_DOUBLE_EQ(*c.base_rtt_ms(), 20.0);
  c.on_network_feedback(50000, 0, 0, kT + 25000);
  EXPECT_DOUBLE_EQ(*c.base_rtt_ms(), 20.0 * 0.92 + 50.0 * 0.08);
  // Invalid samples (below 1 ms, above 10 s) change neither estimate.
  const double smoothed = *c.smoothed_rtt_ms();
  c.on_network_feedback(999, 0, 0, kT + 26000);
  c.on_network_feedback(10'000'001, 0, 0, kT + 27000);
  EXPECT_DOUBLE_EQ(*c.smoothed_rtt_ms(), smoothed);
}

TEST(Congestion, KeyframeRequestsFromTheClient) {
  WanCongestionController c(8000);
  c.configure_route(RouteClass::Direct, 8000, 1500, 20000, kT);
  EXPECT_FALSE(c.on_pli_received(kT + 100).changed) << "one request in 3 s";
  EXPECT_EQ(c.on_pli_received(kT + 3100), (RateChange{true, 6400}));
  EXPECT_FALSE(c.on_pli_received(kT + 4599).changed) << "1500 ms since the last decrease";
  EXPECT_EQ(c.on_pli_received(kT + 4600), (RateChange{true, 5120}));
  EXPECT_FALSE(c.on_pli_received(kT + 9000).changed) << "the earlier requests left the window";
  // A flood of requests is remembered only as far as the rule needs.
  for (int i = 0; i < 10000; ++i) c.on_pli_received(kT + 9001);
  EXPECT_EQ(c.current_kbps(), 4096u);
}

TEST(Congestion, UserCeiling) {
  WanCongestionController c(8000);
  c.configure_route(RouteClass::Direct, 8000, 1500, 20000, kT);
  EXPECT_FALSE(c.set_user_ceiling(50000));
  EXPECT_EQ(c.ceiling_kbps(), 20000u);
  EXPECT_TRUE(c.set_user_ceiling(3000));
  EXPECT_EQ(c.current_kbps(), 3000u);
  EXPECT_TRUE(c.set_user_ceiling(100));
  EXPECT_EQ(c.current_kbps(), 1500u) << "clamped to the floor";

  c.configure_route(RouteClass::Lan, 5000, 4000, 10000, kT);
  EXPECT_TRUE(c.set_user_ceiling(9000));
  EXPECT_EQ(c.current_kbps(), 9000u) << "on a LAN the ceiling is the rate, up or down";
  EXPECT_FALSE(c.set_user_ceiling(9000));
}

TEST(Congestion, AFloorAboveTheMaximumBeforeConfigurationClampsIntoTheMaximum) {
  WanCongestionController c(1000);  // floor 1500 stands above the maximum 1000
  EXPECT_FALSE(c.set_user_ceiling(5000));
  EXPECT_FALSE(c.set_user_ceiling(200));
  EXPECT_EQ(c.ceiling_kbps(), 1000u);
  EXPECT_EQ(c.current_kbps(), 1000u);
  EXPECT_FALSE(c.on_queue_overflow(kT).changed) << "a decrease never climbs to the floor";
}

TEST(Congestion, QueueOverflowAndClockSteppingBack) {
  WanCongestionController c(8000);
  c.configure_route(RouteClass::Direct, 8000, 1500, 20000, kT);
  EXPECT_EQ(c.on_queue_overflow(kT), (RateChange{true, 6000}));
  EXPECT_FALSE(c.on_queue_overflow(kT + 1499).changed);
  EXPECT_FALSE(c.on_queue_overflow(kT - 100000).changed) << "a clock stepping back reads as no time";
  EXPECT_EQ(c.on_queue_overflow(kT + 1500), (RateChange{true, 4500}));
  for (int i = 1; i < 10; ++i) c.on_queue_overflow(kT + 1500 + 1500 * i);
  EXPECT_EQ(c.current_kbps(), 1500u);
}

TEST(Congestion, AQuickRelaySendRaisesCarefullyAndOnlyOnARelay) {
  WanCongestionController c(8000);
  c.configure_route(RouteClass::Relay, 1800, 600, 4000, kT);
  EXPECT_FALSE(c.on_quick_relay_send(kT + 3499).changed) << "3500 ms after the configuration's raise mark";
  EXPECT_EQ(c.on_quick_relay_send(kT + 3500), (RateChange{true, 2070}));
  EXPECT_FALSE(c.on_quick_relay_send(kT + 6999).changed);
  EXPECT_EQ(c.on_slow_send(kT + 7000), (RateChange{true, 1552}));
  EXPECT_FALSE(c.on_quick_relay_send(kT + 10499).changed) << "3500 ms after a decrease";
  EXPECT_EQ(c.on_quick_relay_send(kT + 10500), (RateChange{true, 1784}));
  for (int i = 1; i < 20; ++i) c.on_quick_relay_send(kT + 10500 + 3500 * i);
  EXPECT_EQ(c.current_kbps(), 4000u) << "never above the ceiling";

  c.configure_route(RouteClass::Direct, 3000, 1500, 20000, kT);
  EXPECT_FALSE(c.on_quick_relay_send(kT + 100000).changed);
}

}  // namespace
}  // namespace zv::rtc_session
