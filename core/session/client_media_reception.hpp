#pragma once
// The viewer's media path limits: how long the video task lets parked or partial frames wait, how often it repeats
// a keyframe request while none arrives, and how close together two of its requests may be, from the measured
// round trip and whether the route is relayed.
#include <chrono>
#include <cstdint>

namespace zv::rtc_session {

inline constexpr std::chrono::milliseconds kVideoStaleTick{25};

struct ReceptionLimits {
  std::uint64_t stall_ms = 0;
  std::uint64_t partial_age_ms = 0;
  std::uint64_t keyframe_repeat_ms = 0;
  std::uint64_t min_request_interval_ms = 0;
  friend bool operator==(const ReceptionLimits&, const ReceptionLimits&) = default;
};

// rtt_us 0 means not measured yet.
ReceptionLimits reception_limits(std::uint64_t rtt_us, bool relayed);

}  // namespace zv::rtc_session
