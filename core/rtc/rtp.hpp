#pragma once
// RTP packets (RFC 3550 section 5.1): the fixed header, contributing sources, one header extension (RFC 8285), the
// payload and its padding. Parsing checks every length before it reads.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/runtime/error.hpp"

namespace zv::rtc::rtp {

inline constexpr std::size_t kFixedHeaderSize = 12;

struct Extension {
  std::uint16_t profile = 0;       // 0xBEDE for one-byte elements (RFC 8285)
  std::vector<std::uint8_t> data;  // a multiple of 4 bytes

  friend bool operator==(const Extension&, const Extension&) = default;
};

struct Header {
  bool marker = false;
  std::uint8_t payload_type = 0;
  std::uint16_t sequence_number = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = 0;
  std::vector<std::uint32_t> csrcs;
  std::optional<Extension> extension;

  friend bool operator==(const Header&, const Header&) = default;
};

struct Packet {
  Header header;
  std::vector<std::uint8_t> payload;  // without padding

  friend bool operator==(const Packet&, const Packet&) = default;
};

// Where the parts of a packet lie in its bytes.
struct Layout {
  std::size_t header_size = 0;  // fixed header, sources and extension
  std::size_t payload_size = 0;
  std::size_t padding_size = 0;
};

// Refuses what is not version 2, is shorter than its header, sources, extension or padding say, or pads with a
// count of 0.
Result<Layout> layout(std::span<const std::uint8_t> bytes);
Result<Packet> parse(std::span<const std::uint8_t> bytes);
// Header, then payload; no padding.
std::vector<std::uint8_t> serialize(const Packet& packet);
void serialize_into(const Packet& packet, std::vector<std::uint8_t>& out);

// RTCP beside RTP on one port (RFC 5761): the second byte of RTCP packets is a packet type 192..223, where RTP
// would have a marker and a payload type of 64..95, which RTP over such a port must not use.
inline bool is_rtcp(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[1] >= 192 && bytes[1] <= 223;
}

// Sequence numbers compared across their wrap at 65536: true when a comes after b.
inline bool newer(std::uint16_t a, std::uint16_t b) { return a != b && std::uint16_t(a - b) < 0x8000; }

}  // namespace zv::rtc::rtp
