#include "core/rtc/transport_cc.hpp"

#include <algorithm>
#include <limits>

namespace zv::rtc {

namespace {

constexpr std::int64_t kTicksPerReference = rtcp::TransportCc::kReferenceMicros / rtcp::TransportCc::kTickMicros;

// Rounded down also below zero, so that a reference time never lies after the arrival it is for.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The reference time as the 24-bit signed field carries it: the sender uses only differences between two.
std::int32_t reference_field(std::int64_t reference) {
  const auto low = std::uint32_t(reference) & 0xFFFFFF;
  return (low & 0x800000) ? std::int32_t(low | 0xFF000000) : std::int32_t(low);
}

}  // namespace

void TransportCcRecorder::record(std::uint16_t sequence, std::int64_t arrival_us) {
  const std::int64_t unwrapped =
      highest_ ? *highest_ + std::int16_t(std::uint16_t(sequence - std::uint16_t(*highest_))) : sequence;
  if (!highest_) next_ = unwrapped;
  if (unwrapped < next_) return;
  arrivals_.emplace(unwrapped, arrival_us);
  highest_ = std::max(highest_.value_or(unwrapped), unwrapped);
  if (*highest_ - next_ >= std::int64_t(kMaxPending)) {
    next_ = *highest_ - std::int64_t(kMaxPending) + 1;
    arrivals_.erase(arrivals_.begin(), arrivals_.lower_bound(next_));
  }
}

std::vector<rtcp::TransportCc> TransportCcRecorder::take_feedback(std::uint32_t sender_ssrc,
                                                                  std::uint32_t media_ssrc) {
  std::vector<rtcp::TransportCc> out;
  while (!arrivals_.empty()) {
    const std::int64_t reference = floor_div(arrivals_.begin()->second, rtcp::TransportCc::kReferenceMicros);
    rtcp::TransportCc cc{sender_ssrc, media_ssrc, std::uint16_t(next_), reference_field(reference),
                         feedback_count_++, {}};
    std::int64_t previous = reference * kTicksPerReference;
    std::int64_t seq = next_;
    for (; seq <= *highest_ && cc.deltas.size() < kMaxStatusesPerPacket; ++seq) {
      const auto found = arrivals_.find(seq);
      if (found == arrivals_.end()) {
        cc.deltas.emplace_back(std::nullopt);
        continue;
      }
      const std::int64_t ticks = floor_div(found->second, rtcp::TransportCc::kTickMicros);
      const std::int64_t delta = ticks - previous;
      // The first delta of a packet always fits: its reference time is that arrival's own, rounded down.
      if (delta < std::numeric_limits<std::int16_t>::min() || delta > std::numeric_limits<std::int16_t>::max()) break;
      cc.deltas.emplace_back(std::int16_t(delta));
      previous = ticks;
    }
    next_ = seq;
    arrivals_.erase(arrivals_.begin(), arrivals_.lower_bound(next_));
    out.push_back(std::move(cc));
  }
  return out;
}

std::optional<std::uint16_t> transport_sequence_of(std::span<const std::uint8_t> extension, std::uint8_t id) {
  for (std::size_t at = 0; at < extension.size();) {
    const std::uint8_t element = extension[at];
    if (element == 0) {  // padding between elements
      ++at;
      continue;
    }
    const std::uint8_t element_id = element >> 4;
    const std::size_t length = (element & 0x0F) + 1u;
    if (element_id == 15 || at + 1 + length > extension.size()) return std::nullopt;
    if (element_id == id) {
      if (length != 2) return std::nullopt;
      return std::uint16_t(extension[at + 1] << 8 | extension[at + 2]);
    }
    at += 1 + length;
  }
  return std::nullopt;
}

}  // namespace zv::rtc
