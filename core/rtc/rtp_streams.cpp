#include "core/rtc/rtp_streams.hpp"

#include <algorithm>
#include <cmath>

#include "core/rtc/rtp.hpp"

namespace zv::rtc {
namespace {

constexpr std::uint16_t kMaxDropout = 3000;
constexpr std::uint16_t kMaxMisorder = 100;

}  // namespace

void ReceiveStats::received(std::uint16_t seq, std::uint32_t rtp_timestamp, std::uint32_t arrival, std::size_t bytes) {
  std::int64_t transit = std::int32_t(arrival - rtp_timestamp);
  if (!started_) {
    started_ = true;
    base_seq_ = seq;
    max_seq_ = seq;
    transit_ = transit;
    received_ = 1;
    bytes_ = bytes;
    return;
  }
  std::uint16_t delta = std::uint16_t(seq - max_seq_);
  if (delta < kMaxDropout) {
    if (seq < max_seq_) cycles_ += 1 << 16;  // wrapped
    max_seq_ = seq;
  } else if (delta <= 65535 - kMaxMisorder) {
    // A jump too large to be loss: the source restarted its numbering.
    base_seq_ = seq;
    max_seq_ = seq;
    cycles_ = 0;
    received_ = 0;
    expected_prior_ = 0;
    received_prior_ = 0;
  }
  ++received_;
  bytes_ += bytes;
  std::int64_t d = std::abs(transit - transit_);
  transit_ = transit;
  jitter_ += (double(d) - jitter_) / 16.0;
}

rtcp::ReportBlock ReceiveStats::report(std::uint32_t ssrc, std::uint32_t last_sr, std::uint32_t delay_since_last_sr) {
  std::uint64_t extended_max = std::uint64_t(cycles_) + max_seq_;
  std::uint64_t expected = extended_max - base_seq_ + 1;
  std::int64_t lost = std::int64_t(expected) - std::int64_t(received_);
  std::int64_t expected_interval = std::int64_t(expected - expected_prior_);
  std::int64_t received_interval = std::int64_t(received_ - received_prior_);
  expected_prior_ = expected;
  received_prior_ = received_;
  std::int64_t lost_interval = expected_interval - received_interval;
  rtcp::ReportBlock r;
  r.ssrc = ssrc;
  r.fraction_lost =
      expected_interval <= 0 || lost_interval <= 0 ? 0 : std::uint8_t(std::min<std::int64_t>(255, (lost_interval << 8) / expected_interval));
  r.cumulative_lost = std::int32_t(std::clamp<std::int64_t>(lost, -0x800000, 0x7fffff));
  r.highest_sequence = std::uint32_t(extended_max);
  r.jitter = std::uint32_t(jitter_);
  r.last_sender_report = last_sr;
  r.delay_since_last_sender_report = delay_since_last_sr;
  return r;
}

void NackLog::received(std::uint16_t seq) {
  if (!started_) {
    started_ = true;
    first_ = seq;
    highest_ = seq;
    arrived_.fill(false);
    asks_.fill(0);
    arrived_[seq % kWindow] = true;
    return;
  }
  if (rtp::newer(seq, highest_)) {
    std::uint16_t gap = std::uint16_t(seq - highest_);
    if (gap >= kWindow) {
      // Too far ahead to ask for all between: what lies before it is given up.
      arrived_.fill(false);
      asks_.fill(0);
      first_ = seq;
    } else {
      for (std::uint16_t s = std::uint16_t(highest_ + 1); s != seq; ++s) {
        arrived_[s % kWindow] = false;
        asks_[s % kWindow] = 0;
      }
    }
    highest_ = seq;
    arrived_[seq % kWindow] = true;
    return;
  }
  std::uint16_t back = std::uint16_t(highest_ - seq);
  bool after_first = std::uint16_t(seq - first_) <= std::uint16_t(highest_ - first_);
  if (back < kWindow && after_first) arrived_[seq % kWindow] = true;
}

std::vector<std::uint16_t> NackLog::take_missing() {
  std::vector<std::uint16_t> out;
  if (!started_) return out;
  std::uint16_t span = std::uint16_t(highest_ - first_);
  for (std::size_t back = std::min<std::size_t>(span, kWindow - 1); back > 0; --back) {
    std::uint16_t s = std::uint16_t(highest_ - back);
    std::size_t i = s % kWindow;
    if (arrived_[i] || asks_[i] >= kMaxAsks) continue;
    ++asks_[i];
    out.push_back(s);
  }
  return out;
}

void PacketHistory::store(std::uint16_t sequence, std::span<const std::uint8_t> packet) {
  Slot& slot = slots_[sequence % kSlots];
  slot.used = true;
  slot.sequence = sequence;
  slot.bytes.assign(packet.begin(), packet.end());
}

std::span<const std::uint8_t> PacketHistory::find(std::uint16_t sequence) const {
  const Slot& slot = slots_[sequence % kSlots];
  if (!slot.used || slot.sequence != sequence) return {};
  return slot.bytes;
}

}  // namespace zv::rtc
