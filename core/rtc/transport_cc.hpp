#pragma once
// The receiving side of transport-wide congestion control: the arrival time of every packet numbered by the
// transport-wide sequence number extension, written back to the sender as feedback packets, which its congestion
// controller reads delays and losses from. Not thread-safe: one strand records and takes.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "core/rtc/rtcp.hpp"

namespace zv::rtc {

// The profile of one-byte header extension elements.
inline constexpr std::uint16_t kOneByteExtensionProfile = 0xBEDE;

class TransportCcRecorder {
 public:
  // Packets held between two feedbacks at most: beyond, the oldest are given up unreported.
  static constexpr std::size_t kMaxPending = 4096;
  // Statuses in one feedback packet at most, so that one stays well inside a datagram.
  static constexpr std::size_t kMaxStatusesPerPacket = 400;

  // Notes the packet numbered `sequence`, arrived at `arrival_us` (any steady microsecond count). A packet numbered
  // below one already reported, or a repeat, changes nothing.
  void record(std::uint16_t sequence, std::int64_t arrival_us);
  // The feedback packets for everything recorded since the last call, from the first packet not yet reported to
  // the highest received; none when nothing new arrived. A packet starts afresh where a delta would not fit.
  std::vector<rtcp::TransportCc> take_feedback(std::uint32_t sender_ssrc, std::uint32_t media_ssrc);

 private:
  std::optional<std::int64_t> highest_;  // unwrapped sequence numbers from here on
  std::int64_t next_ = 0;                // the first one not yet reported
  std::map<std::int64_t, std::int64_t> arrivals_;
  std::uint8_t feedback_count_ = 0;
};

// The transport-wide sequence number a packet's one-byte header extension (RFC 8285) carries under `id`; none
// when the packet has no such element. `extension` is the extension's data, without its profile and length.
std::optional<std::uint16_t> transport_sequence_of(std::span<const std::uint8_t> extension, std::uint8_t id);

}  // namespace zv::rtc
