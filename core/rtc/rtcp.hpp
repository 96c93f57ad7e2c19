#pragma once
// RTCP packets: sender and receiver reports, source descriptions and goodbyes (RFC 3550 section 6), generic NACK,
// picture loss and full intra requests (RFC 4585, RFC 5104), receiver estimated bitrates and transport-wide
// congestion-control feedback (draft-holmer-rmcat-transport-wide-cc-extensions-01); other types are kept
// as they came. A compound packet (or a reduced-size one, RFC 5506) is parsed whole: one bad header or length
// refuses all of it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/runtime/error.hpp"

namespace zv::rtc::rtcp {

inline constexpr std::uint8_t kSenderReport = 200;
inline constexpr std::uint8_t kReceiverReport = 201;
inline constexpr std::uint8_t kSourceDescription = 202;
inline constexpr std::uint8_t kGoodbye = 203;
inline constexpr std::uint8_t kTransportFeedback = 205;  // generic NACK (format 1), transport-cc (15)
inline constexpr std::uint8_t kPayloadFeedback = 206;    // PLI (1), FIR (4), application layer (15)

struct ReportBlock {
  std::uint32_t ssrc = 0;  // the source reported on
  std::uint8_t fraction_lost = 0;
  std::int32_t cumulative_lost = 0;  // 24-bit signed on the wire
  std::uint32_t highest_sequence = 0;  // extended
  std::uint32_t jitter = 0;
  std::uint32_t last_sender_report = 0;  // middle 32 bits of the NTP time of the last SR received
  std::uint32_t delay_since_last_sender_report = 0;  // in 1/65536 s

  friend bool operator==(const ReportBlock&, const ReportBlock&) = default;
};

struct SenderReport {
  std::uint32_t ssrc = 0;
  std::uint64_t ntp_time = 0;
  std::uint32_t rtp_time = 0;
  std::uint32_t packet_count = 0;
  std::uint32_t octet_count = 0;
  std::vector<ReportBlock> reports;

  friend bool operator==(const SenderReport&, const SenderReport&) = default;
};

struct ReceiverReport {
  std::uint32_t ssrc = 0;
  std::vector<ReportBlock> reports;

  friend bool operator==(const ReceiverReport&, const ReceiverReport&) = default;
};

// Only the CNAME of each chunk is kept.
struct SourceDescription {
  std::vector<std::pair<std::uint32_t, std::string>> cnames;

  friend bool operator==(const SourceDescription&, const SourceDescription&) = default;
};

struct Goodbye {
  std::vector<std::uint32_t> sources;
  std::string reason;

  friend bool operator==(const Goodbye&, const Goodbye&) = default;
};

// Sequence numbers the receiver of media_ssrc misses, in the order the packet lists them.
struct Nack {
  std::uint32_t sender_ssrc = 0;
  std::uint32_t media_ssrc = 0;
  std::vector<std::uint16_t> lost;

  friend bool operator==(const Nack&, const Nack&) = default;
};

struct PictureLossIndication {
  std::uint32_t sender_ssrc = 0;
  std::uint32_t media_ssrc = 0;

  friend bool operator==(const PictureLossIndication&, const PictureLossIndication&) = default;
};

struct FullIntraRequest {
  std::uint32_t sender_ssrc = 0;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> entries;  // SSRC and command sequence number

  friend bool operator==(const FullIntraRequest&, const FullIntraRequest&) = default;
};

// Receiver estimated maximum bitrate (an application-layer feedback with the identifier "REMB").
struct Remb {
  std::uint32_t sender_ssrc = 0;
  std::uint64_t bitrate = 0;  // bits per second
  std::vector<std::uint32_t> ssrcs;

  friend bool operator==(const Remb&, const Remb&) = default;
};

// Transport-wide congestion-control feedback (transport feedback, format 15): what became of each packet from
// base_sequence on, by its transport-wide sequence number. A received packet carries its arrival time as a delta
// in 250 us ticks from the one received before it (the first from the reference time); a lost one carries none.
struct TransportCc {
  static constexpr std::uint8_t kFormat = 15;
  static constexpr std::int64_t kTickMicros = 250;
  static constexpr std::int64_t kReferenceMicros = 64000;  // the reference time's unit
  // One packet reports at most this many statuses.
  static constexpr std::size_t kMaxStatuses = 0xFFFF;

  std::uint32_t sender_ssrc = 0;
  std::uint32_t media_ssrc = 0;
  std::uint16_t base_sequence = 0;
  std::int32_t reference_time = 0;  // 24-bit signed on the wire
  std::uint8_t feedback_count = 0;  // counts the feedback packets sent, wrapping
  std::vector<std::optional<std::int16_t>> deltas;

  friend bool operator==(const TransportCc&, const TransportCc&) = default;
};

// A packet of another type or format, kept as it came (header included).
struct Other {
  std::uint8_t type = 0;
  std::uint8_t format = 0;  // the count field
  std::uint32_t media_ssrc = 0;  // of a feedback packet, 0 otherwise
  std::vector<std::uint8_t> bytes;

  friend bool operator==(const Other&, const Other&) = default;
};

using Packet = std::variant<SenderReport, ReceiverReport, SourceDescription, Goodbye, Nack, PictureLossIndication,
                            FullIntraRequest, Remb, TransportCc, Other>;

// Refuses version other than 2, a length beyond the datagram, padding anywhere but at the very end, more than
// kMaxPackets packets, and bodies shorter than their type needs.
inline constexpr std::size_t kMaxPackets = 64;
Result<std::vector<Packet>> parse(std::span<const std::uint8_t> bytes);

// The packets back to back as one compound packet.
void serialize_into(std::span<const Packet> packets, std::vector<std::uint8_t>& out);
std::vector<std::uint8_t> serialize(std::span<const Packet> packets);

// The sources a packet is about: the reported ones of a report, the media source of a feedback packet.
std::vector<std::uint32_t> destination_ssrcs(const Packet& packet);

}  // namespace zv::rtc::rtcp
