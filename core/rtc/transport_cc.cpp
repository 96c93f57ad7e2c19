#include "core/rtc/transport_cc.hpp"

#include <algorithm>
#include <cstring>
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

// Where the element `id` starts in one-byte extension data; none when absent. `malformed` is set when the data
// ends inside an element.
std::optional<std::size_t> element_at(std::span<const std::uint8_t> extension, std::uint8_t id, bool& malformed) {
  for (std::size_t at = 0; at < extension.size();) {
    const std::uint8_t element = extension[at];
    if (element == 0) {  // padding between elements
      ++at;
      continue;
    }
    const std::size_t length = (element & 0x0F) + 1u;
    if ((element >> 4) == 15 || at + 1 + length > extension.size()) {
      malformed = true;
      return std::nullopt;
    }
    if ((element >> 4) == id) return at;
    at += 1 + length;
  }
  return std::nullopt;
}

}  // namespace

void TransportCcRecorder::record(std::uint16_t sequence, std::int64_t arrival_us) {
  const std::int64_t unwrapped =
      highest_ ? *highest_ + std::int16_t(std::uint16_t(sequence - std::uint16_t(*highest_))) : sequence;
  if (!highest_) next_ = unwrapped;
  if (unwrapped < next_) return;
  if (unwrapped - next_ >= std::int64_t(kMaxPending)) {
    // Give up the oldest unreported: their slots are the ones the new numbers take.
    const std::int64_t first_kept = unwrapped - std::int64_t(kMaxPending) + 1;
    for (std::int64_t seq = next_; seq < std::min(first_kept, *highest_ + 1); ++seq) clear(seq);
    next_ = first_kept;
  }
  auto& slot = arrivals_[slot_of(unwrapped)];
  if (slot) return;  // a repeat
  slot = arrival_us;
  ++pending_;
  highest_ = std::max(highest_.value_or(unwrapped), unwrapped);
}

void TransportCcRecorder::clear(std::int64_t sequence) {
  auto& slot = arrivals_[slot_of(sequence)];
  if (!slot) return;
  slot.reset();
  --pending_;
}

std::vector<rtcp::TransportCc> TransportCcRecorder::take_feedback(std::uint32_t sender_ssrc,
                                                                  std::uint32_t media_ssrc) {
  std::vector<rtcp::TransportCc> out;
  while (pending_ > 0) {
    std::int64_t first = next_;
    while (!arrivals_[slot_of(first)]) ++first;
    const std::int64_t reference = floor_div(*arrivals_[slot_of(first)], rtcp::TransportCc::kReferenceMicros);
    rtcp::TransportCc cc{sender_ssrc, media_ssrc, std::uint16_t(next_), reference_field(reference),
                         feedback_count_++, {}};
    std::int64_t previous = reference * kTicksPerReference;
    std::int64_t seq = next_;
    for (; seq <= *highest_ && cc.deltas.size() < kMaxStatusesPerPacket; ++seq) {
      const auto& arrival = arrivals_[slot_of(seq)];
      if (!arrival) {
        cc.deltas.emplace_back(std::nullopt);
        continue;
      }
      const std::int64_t ticks = floor_div(*arrival, rtcp::TransportCc::kTickMicros);
      const std::int64_t delta = ticks - previous;
      // The first delta of a packet always fits: its reference time is that arrival's own, rounded down.
      if (delta < std::numeric_limits<std::int16_t>::min() || delta > std::numeric_limits<std::int16_t>::max()) break;
      cc.deltas.emplace_back(std::int16_t(delta));
      previous = ticks;
    }
    for (std::int64_t done = next_; done < seq; ++done) clear(done);
    next_ = seq;
    out.push_back(std::move(cc));
  }
  return out;
}

std::optional<StampedPacket> write_for_transport_sequence(std::span<const std::uint8_t> packet, std::uint8_t id,
                                                          std::vector<std::uint8_t>& out, std::size_t reserve) {
  const std::size_t fixed = 12 + 4 * std::size_t(packet[0] & 0x0F);
  const bool has_extension = packet[0] & 0x10;
  // The element as added: the id with a length of two bytes, the number, one byte of padding.
  const std::uint8_t element[4] = {std::uint8_t(id << 4 | 1), 0, 0, 0};
  if (!has_extension) {
    const std::uint8_t header[4] = {0xBE, 0xDE, 0, 1};
    out.resize(packet.size() + 8 + reserve);
    std::memcpy(out.data(), packet.data(), fixed);
    out[0] |= 0x10;
    std::memcpy(out.data() + fixed, header, 4);
    std::memcpy(out.data() + fixed + 4, element, 4);
    std::memcpy(out.data() + fixed + 8, packet.data() + fixed, packet.size() - fixed);
    return StampedPacket{packet.size() + 8, fixed + 5};
  }
  const std::uint16_t profile = std::uint16_t(packet[fixed] << 8 | packet[fixed + 1]);
  const std::size_t words = std::size_t(packet[fixed + 2] << 8 | packet[fixed + 3]);
  if (profile != kOneByteExtensionProfile) return std::nullopt;
  const std::size_t data_at = fixed + 4;
  bool malformed = false;
  const auto found = element_at(packet.subspan(data_at, words * 4), id, malformed);
  if (malformed) return std::nullopt;
  if (found) {
    if ((packet[data_at + *found] & 0x0F) != 1) return std::nullopt;
    out.resize(packet.size() + reserve);
    std::memcpy(out.data(), packet.data(), packet.size());
    return StampedPacket{packet.size(), data_at + *found + 1};
  }
  if (words == 0xFFFF) return std::nullopt;
  const std::size_t end = data_at + words * 4;
  out.resize(packet.size() + 4 + reserve);
  std::memcpy(out.data(), packet.data(), end);
  out[fixed + 2] = std::uint8_t((words + 1) >> 8);
  out[fixed + 3] = std::uint8_t(words + 1);
  std::memcpy(out.data() + end, element, 4);
  std::memcpy(out.data() + end + 4, packet.data() + end, packet.size() - end);
  return StampedPacket{packet.size() + 4, end + 1};
}

std::uint16_t TransportCcHistory::stamp(std::size_t sender, std::int64_t send_us, std::uint32_t size) {
  const std::int64_t sequence = next_++;
  entries_[std::size_t(sequence) % kCapacity] = {sequence, sender, send_us, size, false};
  return std::uint16_t(sequence);
}

std::vector<PacketFeedback> TransportCcHistory::match(const rtcp::TransportCc& feedback) {
  std::vector<PacketFeedback> out;
  if (next_ == 0) return out;
  // The base read as the number nearest below the next one to be stamped: feedback is only ever about the past.
  const std::int64_t newest = next_ - 1;
  const std::int64_t base = newest - std::uint16_t(std::uint16_t(newest) - feedback.base_sequence);
  std::int64_t ticks = std::int64_t(feedback.reference_time) *
                       (rtcp::TransportCc::kReferenceMicros / rtcp::TransportCc::kTickMicros);
  for (std::size_t i = 0; i < feedback.deltas.size(); ++i) {
    const auto& delta = feedback.deltas[i];
    if (delta) ticks += *delta;
    const std::int64_t sequence = base + std::int64_t(i);
    if (sequence > newest) break;
    if (sequence < 0) continue;
    Entry& e = entries_[std::size_t(sequence) % kCapacity];
    if (e.sequence != sequence || e.reported) continue;
    e.reported = true;
    std::optional<std::int64_t> arrival;
    if (delta) arrival = ticks * rtcp::TransportCc::kTickMicros;
    out.push_back({e.sender, std::uint16_t(sequence), e.send_us, e.size, arrival});
  }
  return out;
}

std::optional<std::uint16_t> transport_sequence_of(std::span<const std::uint8_t> extension, std::uint8_t id) {
  bool malformed = false;
  const auto at = element_at(extension, id, malformed);
  if (!at || (extension[*at] & 0x0F) != 1) return std::nullopt;
  return std::uint16_t(extension[*at + 1] << 8 | extension[*at + 2]);
}

}  // namespace zv::rtc
