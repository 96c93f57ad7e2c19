#include "core/session/client_media_reception.hpp"

#include <gtest/gtest.h>

namespace zv::rtc_session {
namespace {

TEST(ReceptionLimits, FollowTheRoundTripAndTheRoute) {
  struct Case {
    std::uint64_t rtt_us;
    bool relayed;
    ReceptionLimits limits;  // stall, partial age, keyframe repeat, minimum request interval
  };
  for (const Case& c : {Case{0, false, {85, 160, 260, 180}}, Case{100'000, false, {145, 280, 360, 240}},
                        Case{250'000, false, {160, 450, 660, 390}}, Case{900'000, false, {160, 450, 660, 390}},
                        Case{5'000, false, {75, 150, 260, 180}}, Case{0, true, {280, 320, 700, 600}},
                        Case{200'000, true, {280, 320, 700, 600}}, Case{1'000'000, true, {480, 1400, 2000, 1500}},
                        Case{5'000'000, true, {480, 1400, 2200, 1800}}}) {
    EXPECT_EQ(reception_limits(c.rtt_us, c.relayed), c.limits) << c.rtt_us << " " << c.relayed;
  }
}

}  // namespace
}  // namespace zv::rtc_session
