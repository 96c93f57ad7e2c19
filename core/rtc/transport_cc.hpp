#pragma once
// Transport-wide congestion control. The receiving side notes the arrival time of every packet numbered by the
// transport-wide sequence number extension and writes it back to the sender as feedback packets; the sending side
// stamps that number on every RTP packet of the transport, keeps what it sent, and matches the feedback to it, so
// that its congestion controller can read delays and losses. Not thread-safe: each side is kept under one lock or
// strand.
#include <cstdint>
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
  // Numbers from next_ to highest_ are at most kMaxPending apart: each has its own slot of the ring.
  static std::size_t slot_of(std::int64_t sequence) { return std::size_t(sequence) % kMaxPending; }
  void clear(std::int64_t sequence);

  std::optional<std::int64_t> highest_;  // unwrapped sequence numbers from here on
  std::int64_t next_ = 0;                // the first one not yet reported
  std::vector<std::optional<std::int64_t>> arrivals_ = std::vector<std::optional<std::int64_t>>(kMaxPending);
  std::size_t pending_ = 0;  // arrivals held
  std::uint8_t feedback_count_ = 0;
};

// The sender's record of what became of one packet it stamped. Times are microseconds; the arrival is on the
// receiver's clock, so only differences between arrivals mean anything.
struct PacketFeedback {
  std::size_t sender = 0;  // the index of the stream that sent it
  std::uint16_t sequence = 0;
  std::int64_t send_us = 0;
  std::uint32_t size = 0;                 // bytes of the RTP packet
  std::optional<std::int64_t> arrival_us;  // none: reported lost
  friend bool operator==(const PacketFeedback&, const PacketFeedback&) = default;
};

using TransportFeedback = std::vector<PacketFeedback>;

class TransportCcHistory {
 public:
  // Packets remembered: a few seconds of video at the highest rate, well beyond the receiver's feedback interval.
  static constexpr std::size_t kCapacity = 8192;

  // The number for the next packet of the transport, noted as sent by `sender` at `send_us`.
  std::uint16_t stamp(std::size_t sender, std::int64_t send_us, std::uint32_t size);
  // What a feedback packet says of the packets it covers that are still remembered and not yet reported, in
  // sequence order. A packet reported once (received or lost) is not reported again.
  std::vector<PacketFeedback> match(const rtcp::TransportCc& feedback);

 private:
  struct Entry {
    std::int64_t sequence = -1;  // unwrapped; -1 for a slot never used
    std::size_t sender = 0;
    std::int64_t send_us = 0;
    std::uint32_t size = 0;
    bool reported = false;
  };
  std::int64_t next_ = 0;  // unwrapped
  std::vector<Entry> entries_ = std::vector<Entry>(kCapacity);
};

// Where a packet written with the transport-wide sequence number element holds the number.
struct StampedPacket {
  std::size_t size = 0;         // of the packet as written
  std::size_t sequence_at = 0;  // offset of the number's two bytes
};
// Writes `packet` (one rtp::layout accepted) into `out`, followed by `reserve` spare bytes, with room for the
// transport-wide sequence number under the one-byte extension element `id`: an element of that id already there
// takes it, or one is added to a one-byte extension or in a new extension. None, and `out` unchanged, when the
// packet's extension is of another profile, is full, or has the id with another length.
std::optional<StampedPacket> write_for_transport_sequence(std::span<const std::uint8_t> packet, std::uint8_t id,
                                                          std::vector<std::uint8_t>& out, std::size_t reserve);

// The transport-wide sequence number a packet's one-byte header extension (RFC 8285) carries under `id`; none
// when the packet has no such element. `extension` is the extension's data, without its profile and length.
std::optional<std::uint16_t> transport_sequence_of(std::span<const std::uint8_t> extension, std::uint8_t id);

}  // namespace zv::rtc
