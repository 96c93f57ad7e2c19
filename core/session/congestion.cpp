#include "core/session/congestion.hpp"

#include <algorithm>
#include <limits>

#include "core/session/session_clock.hpp"

namespace zv::rtc_session {
namespace {

constexpr std::uint32_t kMinFloorKbps = 600;
constexpr std::uint64_t kPliWindowMs = 3000;
constexpr std::uint64_t kBaselineCreepMs = 25000;

std::uint32_t percent_of(std::uint32_t kbps, std::uint32_t percent) {
  return static_cast<std::uint32_t>(std::uint64_t{kbps} * percent / 100);
}

}  // namespace

RouteProfile route_profile(RouteClass route_class, std::string_view route_label, std::uint32_t p2p_max_kbps,
                           std::uint32_t relay_max_kbps, bool stream_relay_row) {
  const std::uint32_t p = p2p_max_kbps;
  const std::uint32_t r = relay_max_kbps;
  switch (route_class) {
    case RouteClass::Relay:
      if (stream_relay_row && (route_label.find("TCP") != std::string_view::npos ||
                               route_label.find("TLS") != std::string_view::npos)) {
        return {std::min(r, 1400u), 600, std::min(r, 2500u)};
      }
      return {std::min(r, 1800u), 600, std::min(r, 4000u)};
    case RouteClass::Direct: return {std::min(p, 8000u), 1500, std::min(p, 20000u)};
    case RouteClass::Lan: return {p, 4000, p};
  }
  return {};
}

WanCongestionController::WanCongestionController(std::uint32_t initial_kbps)
    : start_kbps_(initial_kbps), max_kbps_(initial_kbps), ceiling_kbps_(initial_kbps), current_kbps_(initial_kbps) {}

void WanCongestionController::configure_route(RouteClass route_class, std::uint32_t start_kbps,
                                              std::uint32_t floor_kbps, std::uint32_t max_kbps, std::uint64_t now_ms) {
  route_class_ = route_class;
  floor_kbps_ = std::max(floor_kbps, kMinFloorKbps);
  max_kbps_ = ceiling_kbps_ = std::max(max_kbps, floor_kbps_);
  start_kbps_ = current_kbps_ = std::clamp(start_kbps, floor_kbps_, max_kbps_);
  base_rtt_ms_.reset();
  smoothed_rtt_ms_.reset();
  base_rtt_at_ms_ = now_ms;
  last_decrease_ms_ = 0;
  last_increase_ms_ = now_ms;
  good_streak_ = 0;
  pli_times_.clear();
}

RateChange WanCongestionController::on_pli_received(std::uint64_t now_ms) {
  if (route_class_ == RouteClass::Lan) return unchanged();
  while (!pli_times_.empty() && saturating_elapsed(now_ms, pli_times_.front()) > kPliWindowMs) pli_times_.pop_front();
  if (pli_times_.size() >= kMaxPliTimes) pli_times_.pop_front();
  pli_times_.push_back(now_ms);
  if (pli_times_.size() < 2 || saturating_elapsed(now_ms, last_decrease_ms_) < 1500) return unchanged();
  return decrease(80, now_ms);
}

bool WanCongestionController::set_user_ceiling(std::uint32_t kbps) {
  // Before the route is configured the floor may stand above the maximum: the range then starts at the maximum.
  const std::uint32_t c = std::clamp(kbps, std::min(floor_kbps_, max_kbps_), max_kbps_);
  ceiling_kbps_ = c;
  const bool lower = c < current_kbps_;
  if (lower || (route_class_ == RouteClass::Lan && c != current_kbps_)) {
    current_kbps_ = c;
    return true;
  }
  return false;
}

RateChange WanCongestionController::on_network_feedback(std::uint32_t rtt_us, std::uint16_t keyframe_requests,
                                                        std::uint32_t recv_kbps, std::uint64_t now_ms) {
  const bool valid = rtt_us >= 1000 && rtt_us <= 10'000'000;
  const double rtt = rtt_us / 1000.0;
  if (valid) {
    if (!base_rtt_ms_ || rtt < *base_rtt_ms_) {
      base_rtt_ms_ = rtt;
      base_rtt_at_ms_ = now_ms;
    } else if (saturating_elapsed(now_ms, base_rtt_at_ms_) >= kBaselineCreepMs) {
      base_rtt_ms_ = *base_rtt_ms_ * 0.92 + rtt * 0.08;
      base_rtt_at_ms_ = now_ms;
    }
    if (!smoothed_rtt_ms_) {
      smoothed_rtt_ms_ = rtt;
    } else if (rtt > *smoothed_rtt_ms_) {
      smoothed_rtt_ms_ = 0.55 * rtt + 0.45 * *smoothed_rtt_ms_;
    } else {
      smoothed_rtt_ms_ = 0.45 * rtt + 0.55 * *smoothed_rtt_ms_;
    }
  }
  const std::uint64_t since_decrease = saturating_elapsed(now_ms, last_decrease_ms_);
  const std::uint64_t since_increase = saturating_elapsed(now_ms, last_increase_ms_);

  if (route_class_ == RouteClass::Lan) {
    if (keyframe_requests > 1) {
      if (since_decrease < 1500) return unchanged();
      return decrease(80, now_ms);
    }
    if (keyframe_requests == 0 && current_kbps_ < ceiling_kbps_ && since_increase >= 2500 && since_decrease >= 3000) {
      return increase(115, 1500, now_ms);
    }
    return unchanged();
  }

  const double baseline = base_rtt_ms_.value_or(0.0);
  const double smoothed = smoothed_rtt_ms_.value_or(baseline);
  const double queue = std::max(smoothed - baseline, 0.0);
  const bool congested = queue >= 45 || (valid && std::max(rtt - baseline, 0.0) >= 65);

  if (keyframe_requests > 0) {
    good_streak_ = 0;
    if (since_decrease < 1200) return unchanged();
    return decrease(queue >= 40 ? 65 : congested ? 72 : 78, now_ms);
  }
  if (congested) {
    good_streak_ = 0;
    if (since_decrease < 1200) return unchanged();
    return decrease(72, now_ms);
  }
  if (queue >= 22) {
    good_streak_ = 0;
    if (since_decrease < 1500) return unchanged();
    return decrease(85, now_ms);
  }
  if (queue > 12) {
    good_streak_ = 0;
    return unchanged();
  }
  if (good_streak_ < std::numeric_limits<std::uint32_t>::max()) ++good_streak_;
  if (good_streak_ < 3) return unchanged();
  if (current_kbps_ >= start_kbps_) {
    const std::uint64_t product = std::min<std::uint64_t>(std::uint64_t{current_kbps_} * 45,
                                                          std::numeric_limits<std::uint32_t>::max());
    if (recv_kbps < product / 100) return unchanged();
  }
  if (current_kbps_ >= ceiling_kbps_ || since_increase < 2000 || since_decrease < 3000) return unchanged();
  return increase(112, route_class_ == RouteClass::Relay ? 200 : 600, now_ms);
}

RateChange WanCongestionController::on_queue_overflow(std::uint64_t now_ms) {
  if (saturating_elapsed(now_ms, last_decrease_ms_) < 1500) return unchanged();
  return decrease(75, now_ms);
}

RateChange WanCongestionController::on_quick_relay_send(std::uint64_t now_ms) {
  if (route_class_ != RouteClass::Relay || current_kbps_ >= ceiling_kbps_ ||
      saturating_elapsed(now_ms, last_increase_ms_) < 3500 || saturating_elapsed(now_ms, last_decrease_ms_) < 3500) {
    return unchanged();
  }
  return increase(115, 0, now_ms);
}

RateChange WanCongestionController::decrease(std::uint32_t percent, std::uint64_t now_ms) {
  const std::uint32_t next = std::max(percent_of(current_kbps_, percent), floor_kbps_);
  if (next >= current_kbps_) return unchanged();
  current_kbps_ = next;
  last_decrease_ms_ = now_ms;
  good_streak_ = 0;
  return {true, current_kbps_};
}

RateChange WanCongestionController::increase(std::uint32_t percent, std::uint32_t step, std::uint64_t now_ms) {
  const std::uint64_t grown = std::max<std::uint64_t>(std::uint64_t{current_kbps_} * percent / 100,
                                                      std::uint64_t{current_kbps_} + step);
  const auto next = static_cast<std::uint32_t>(std::min<std::uint64_t>(grown, ceiling_kbps_));
  if (next <= current_kbps_) return unchanged();
  current_kbps_ = next;
  last_increase_ms_ = now_ms;
  return {true, current_kbps_};
}

}  // namespace zv::rtc_session
