#include "core/session/analytics.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/session/test_support.hpp"

namespace zv::rtc_session {
namespace {

using namespace std::chrono_literals;
using TimePoint = runtime::Clock::TimePoint;

const TimePoint kStart = TimePoint(100s);
constexpr std::string_view kId = "6f0c2e2a-5b7e-4c2b-9a43-3d0b8b4e9f11";

class AnalyticsTest : public ::testing::Test {
 protected:
  std::optional<std::string> report(TimePoint now, bool once = false, ice::CandidatePairPtr pair = nullptr) {
    return analytics_record(kId, pair, counters_, once, now);
  }

  ClientAnalyticsCounters counters_{kStart};
};

TEST_F(AnalyticsTest, NothingBeforeTheFirstConnection) {
  EXPECT_FALSE(report(kStart + 5s));
  EXPECT_FALSE(report(kStart + 5s, true));
  counters_.mark_connected(kStart + 6s);
  EXPECT_TRUE(report(kStart + 7s, true)) << "the refused final report before connecting did not count";
}

TEST_F(AnalyticsTest, ARecordWithEveryFieldInSortedOrder) {
  counters_.mark_connected(kStart + 1234ms);
  counters_.set_ice_summary("h4=2 h6=0 pm=0 srflx=1 r_udp=1 r_tcp=0 r_tls=0");
  counters_.add_rtt_sample(40000);
  counters_.add_video_bytes(25'000'000);
  const auto pair = std::make_shared<ice::CandidatePair>(
      test::candidate({ice::CandidateType::Host, 1, "192.168.1.2"}),
      test::candidate({ice::CandidateType::Host, 1, "192.168.1.9"}), true);
  EXPECT_EQ(report(kStart + 1234ms + 20s, false, pair),
            std::string(R"j({"connection_detail":"host(192.168.x.x)->host(192.168.x.x)","connection_type":"p2p_lan",)j"
                        R"j("elapsed_ms":20000,"ice_summary":"h4=2 h6=0 pm=0 srflx=1 r_udp=1 r_tcp=0 r_tls=0",)j"
                        R"j("rtt_ms":40.0,"session_id":")j") +
                std::string(kId) + R"j(","setup_ms":1234,"video_kbps":10000,"video_rx_bytes":25000000})j");
  // Without a pair the stored route stays.
  EXPECT_THAT(*report(kStart + 30s), ::testing::HasSubstr(R"j("connection_type":"p2p_lan")j"));
}

TEST_F(AnalyticsTest, NullsAndLimits) {
  struct Case {
    const char* what;
    std::chrono::milliseconds setup;
    std::chrono::milliseconds elapsed;
    std::uint64_t bytes;
    std::vector<std::uint64_t> rtts_us;
    const char* expected_tail;
  };
  const Case cases[] = {
      {"no set-up time, no video, no pong", 0ms, 5s, 0, {},
       R"j("rtt_ms":null,"session_id":"ID","setup_ms":null,"video_kbps":null,"video_rx_bytes":0})j"},
      {"under a second of video", 10ms, 900ms, 1'000'000, {2000, 3000},
       R"j("rtt_ms":2.5,"session_id":"ID","setup_ms":10,"video_kbps":null,"video_rx_bytes":1000000})j"},
      {"eleven minutes of set-up, samples out of range", 11min, 1s, 1000, {0, 60'000'001, 60'000'000},
       R"j("rtt_ms":60000.0,"session_id":"ID","setup_ms":600000,"video_kbps":8,"video_rx_bytes":1000})j"},
      {"a byte count whose bits overflow", 1ms, 2s, std::numeric_limits<std::uint64_t>::max(), {},
       R"j("rtt_ms":null,"session_id":"ID","setup_ms":1,"video_kbps":9223372036854775,"video_rx_bytes":18446744073709551615})j"},
  };
  for (const Case& c : cases) {
    ClientAnalyticsCounters counters(kStart);
    counters.mark_connected(kStart + c.setup);
    counters.add_video_bytes(c.bytes);
    for (const auto us : c.rtts_us) counters.add_rtt_sample(us);
    const auto json = analytics_record(kId, nullptr, counters, false, kStart + c.setup + c.elapsed);
    ASSERT_TRUE(json) << c.what;
    std::string tail = c.expected_tail;
    tail.replace(tail.find("ID"), 2, kId);
    EXPECT_EQ(*json, R"j({"connection_detail":null,"connection_type":null,"elapsed_ms":)j" +
                         std::to_string(c.elapsed.count()) + R"j(,"ice_summary":null,)j" + tail)
        << c.what;
  }
}

TEST_F(AnalyticsTest, ElapsedTimeStrictlyIncreases) {
  counters_.mark_connected(kStart);
  auto elapsed = [](const std::optional<std::string>& json) {
    const auto at = json->find("\"elapsed_ms\":") + 13;
    return std::stoull(json->substr(at, json->find(',', at) - at));
  };
  EXPECT_EQ(elapsed(report(kStart + 5s)), 5000u);
  EXPECT_EQ(elapsed(report(kStart + 5s)), 5001u);
  EXPECT_EQ(elapsed(report(kStart + 4s)), 5002u);
  EXPECT_EQ(elapsed(report(kStart + 9s, true)), 9000u);
  EXPECT_FALSE(report(kStart + 10s, true)) << "one final report";
  EXPECT_EQ(elapsed(report(kStart + 9s)), 9001u) << "a periodic report may still follow";
}

TEST_F(AnalyticsTest, RacingEndPathsMakeOneFinalReport) {
  counters_.mark_connected(kStart);
  std::atomic<int> made{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (report(kStart + 1s, true)) ++made;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(made.load(), 1);
}

TEST_F(AnalyticsTest, EmittedAsAStatusLine) {
  test::RecordingEvents events;
  runtime::ManualClock clock;
  ClientAnalyticsCounters counters(clock.monotonic());
  emit_analytics(kId, nullptr, events, counters, true, clock);
  EXPECT_TRUE(events.status_lines().empty());
  counters.mark_connected(clock.monotonic());
  clock.advance(2s);
  emit_analytics(kId, nullptr, events, counters, true, clock);
  ASSERT_EQ(events.status_lines().size(), 1u);
  EXPECT_TRUE(events.status_lines()[0].starts_with(R"j(rtc_analytics:{"connection_detail":null,)j"));
}

}  // namespace
}  // namespace zv::rtc_session
