#pragma once
// What the host's sound costs the route. The session's PCM travels uncompressed (1.5 Mbit/s for 48 kHz stereo),
// so the rate the controller keeps for the route is shared: the sound takes what it measured, and the encoder is
// given the rest, never less than the route's floor.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace zv::rtc_session {

// The video's part of a route budget of total_kbps with audio_kbps of sound on it: the rest, but at least the
// floor (or the whole budget when that is below the floor).
std::uint32_t video_share(std::uint32_t total_kbps, std::uint32_t audio_kbps, std::uint32_t floor_kbps);

// The rate of the sound sent, measured over windows of a second. A new figure is given only when it moved far
// enough from the one in force to matter (an eighth of it), so steady sound never republishes the encoder's rate.
class AudioRateMeter {
 public:
  static constexpr std::uint64_t kWindowMs = 1000;
  // No sound for this long: it costs nothing any more.
  static constexpr std::uint64_t kIdleMs = 2000;

  // bytes went out at now_ms; the new rate when a window closed with a figure that matters.
  std::optional<std::uint32_t> on_sent(std::size_t bytes, std::uint64_t now_ms);
  // The sound stopped: 0 when a rate was in force.
  std::optional<std::uint32_t> on_idle();
  std::uint32_t kbps() const { return kbps_; }

 private:
  std::uint32_t kbps_ = 0;
  std::optional<std::uint64_t> window_start_ms_;
  std::uint64_t window_bytes_ = 0;
};

}  // namespace zv::rtc_session
