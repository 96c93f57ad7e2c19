#pragma once
// The host's WAN congestion controller: one per session, it keeps the encoder's target rate between a floor and a
// ceiling that depend on the route, lowers it quickly on signs of congestion (keyframe requests, queueing delay,
// send-queue overflow) and raises it slowly while the path stays quiet. Not locked: the session keeps it behind
// its own mutex. Times are wall-clock milliseconds; differences saturate at 0, so a clock stepping back reads
// as no elapsed time.
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "core/session/route.hpp"

namespace zv::rtc_session {

// The outcome of a rule: whether the target changed, and the target.
struct RateChange {
  bool changed = false;
  std::uint32_t kbps = 0;
  friend bool operator==(const RateChange&, const RateChange&) = default;
};

// The limits a route starts with.
struct RouteProfile {
  std::uint32_t start_kbps = 0;
  std::uint32_t floor_kbps = 0;
  std::uint32_t max_kbps = 0;
  friend bool operator==(const RouteProfile&, const RouteProfile&) = default;
};

// The profile of a route from the session's policy (P = p2p_max_kbps, R = relay_max_kbps). A relayed route whose
// label names TCP or TLS gets the tighter relay row unless `stream_relay_row` is false (after an upgrade).
RouteProfile route_profile(RouteClass route_class, std::string_view route_label, std::uint32_t p2p_max_kbps,
                           std::uint32_t relay_max_kbps, bool stream_relay_row = true);

class WanCongestionController {
 public:
  // Keyframe requests remembered at most: only whether two fell within the window matters.
  static constexpr std::size_t kMaxPliTimes = 32;

  // A direct route with start, maximum, ceiling and target at initial_kbps and a floor of 1500.
  explicit WanCongestionController(std::uint32_t initial_kbps);

  // Applies a route's limits and restarts the estimates.
  void configure_route(RouteClass route_class, std::uint32_t start_kbps, std::uint32_t floor_kbps,
                       std::uint32_t max_kbps, std::uint64_t now_ms);
  // One keyframe request of the client.
  RateChange on_pli_received(std::uint64_t now_ms);
  // The user's bit-rate ceiling; true when the target (current_kbps()) changed.
  bool set_user_ceiling(std::uint32_t kbps);
  // One receiver report.
  RateChange on_network_feedback(std::uint32_t rtt_us, std::uint16_t keyframe_requests, std::uint32_t recv_kbps,
                                 std::uint64_t now_ms);
  // The host's video send queue overflowed.
  RateChange on_queue_overflow(std::uint64_t now_ms);
  // A frame took 120 ms or more to write (pacing aside): the same decrease as an overflow.
  RateChange on_slow_send(std::uint64_t now_ms) { return on_queue_overflow(now_ms); }
  // A frame went out within 25 ms on a relayed route with nothing queued behind it: a careful raise, on a relay
  // route only, at most every 3500 ms and no sooner than 3500 ms after a decrease.
  RateChange on_quick_relay_send(std::uint64_t now_ms);

  RouteClass route_class() const { return route_class_; }
  std::uint32_t start_kbps() const { return start_kbps_; }
  std::uint32_t floor_kbps() const { return floor_kbps_; }
  std::uint32_t max_kbps() const { return max_kbps_; }
  std::uint32_t ceiling_kbps() const { return ceiling_kbps_; }
  std::uint32_t current_kbps() const { return current_kbps_; }
  std::optional<double> base_rtt_ms() const { return base_rtt_ms_; }
  std::optional<double> smoothed_rtt_ms() const { return smoothed_rtt_ms_; }

 private:
  // Lowers the target to percent of itself, not below the floor, when that is lower.
  RateChange decrease(std::uint32_t percent, std::uint64_t now_ms);
  // Raises the target to the larger of percent of itself and itself + step, not above the ceiling.
  RateChange increase(std::uint32_t percent, std::uint32_t step, std::uint64_t now_ms);
  RateChange unchanged() const { return {false, current_kbps_}; }

  RouteClass route_class_ = RouteClass::Direct;
  std::uint32_t start_kbps_;
  std::uint32_t floor_kbps_ = 1500;
  std::uint32_t max_kbps_;
  std::uint32_t ceiling_kbps_;
  std::uint32_t current_kbps_;
  std::uint32_t good_streak_ = 0;
  std::optional<double> base_rtt_ms_;
  std::uint64_t base_rtt_at_ms_ = 0;
  std::optional<double> smoothed_rtt_ms_;
  std::uint64_t last_decrease_ms_ = 0;
  std::uint64_t last_increase_ms_ = 0;
  std::deque<std::uint64_t> pli_times_;
};

}  // namespace zv::rtc_session
