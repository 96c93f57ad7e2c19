#include "core/session/audio_rate.hpp"

#include <algorithm>
#include <limits>

#include "core/session/session_clock.hpp"

namespace zv::rtc_session {

std::uint32_t video_share(std::uint32_t total_kbps, std::uint32_t audio_kbps, std::uint32_t floor_kbps) {
  const std::uint32_t floor = std::min(floor_kbps, total_kbps);
  return total_kbps > audio_kbps ? std::max(total_kbps - audio_kbps, floor) : floor;
}

std::optional<std::uint32_t> AudioRateMeter::on_sent(std::size_t bytes, std::uint64_t now_ms) {
  if (!window_start_ms_) {
    // The first packet after silence opens a window; it is counted in it.
    window_start_ms_ = now_ms;
    window_bytes_ = bytes;
    return std::nullopt;
  }
  window_bytes_ += bytes;
  const std::uint64_t elapsed = saturating_elapsed(now_ms, *window_start_ms_);
  if (elapsed < kWindowMs) return std::nullopt;
  const std::uint64_t measured = window_bytes_ * 8 / elapsed;
  const auto rate = static_cast<std::uint32_t>(std::min<std::uint64_t>(measured, std::numeric_limits<std::uint32_t>::max()));
  window_start_ms_ = now_ms;
  window_bytes_ = 0;
  const std::uint32_t moved = rate > kbps_ ? rate - kbps_ : kbps_ - rate;
  if (moved == 0 || (kbps_ != 0 && moved <= kbps_ / 8)) return std::nullopt;
  kbps_ = rate;
  return rate;
}

std::optional<std::uint32_t> AudioRateMeter::on_idle() {
  window_start_ms_.reset();
  window_bytes_ = 0;
  if (kbps_ == 0) return std::nullopt;
  kbps_ = 0;
  return 0u;
}

}  // namespace zv::rtc_session
