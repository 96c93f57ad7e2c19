#include "core/session/link_health.hpp"

#include <gtest/gtest.h>

namespace zv::rtc_session {
namespace {

TEST(LinkHealth, TheClientActivityLimitIsStrictlyExceeded) {
  struct Case {
    bool relayed;
    bool backgrounded;
    std::uint64_t idle_ms;
    std::optional<std::string_view> end;
  };
  for (const Case& c : {Case{false, false, 15000, std::nullopt}, Case{false, false, 15001, kClientInactiveReason},
                        Case{false, true, 40000, std::nullopt}, Case{false, true, 55000, std::nullopt},
                        Case{false, true, 55001, kClientBackgroundReason}, Case{true, false, 22000, std::nullopt},
                        Case{true, false, 22001, kClientInactiveReason}, Case{true, true, 65000, std::nullopt},
                        Case{true, true, 65001, kClientBackgroundReason}}) {
    EXPECT_EQ(client_activity_end(client_activity_limits(c.relayed), c.idle_ms, c.backgrounded), c.end)
        << c.relayed << " " << c.backgrounded << " " << c.idle_ms;
  }
}

TEST(LinkHealth, TheMediaWatchdogAndDisconnectWaitsFollowTheRoute) {
  const auto direct = media_watchdog_limits(false);
  EXPECT_EQ(direct.buffering_ms, 2000u);
  EXPECT_EQ(direct.keyframe_interval_ms, 1400u);
  EXPECT_EQ(direct.disconnect_ms, 6500u);
  const auto relayed = media_watchdog_limits(true);
  EXPECT_EQ(relayed.buffering_ms, 3200u);
  EXPECT_EQ(relayed.keyframe_interval_ms, 2200u);
  EXPECT_EQ(relayed.disconnect_ms, 10500u);
  EXPECT_EQ(client_disconnect_grace(false), std::chrono::seconds(4));
  EXPECT_EQ(client_disconnect_grace(true), std::chrono::seconds(7));
}

}  // namespace
}  // namespace zv::rtc_session
