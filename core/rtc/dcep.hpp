#pragma once
// The data channel establishment protocol (RFC 8832): DATA_CHANNEL_OPEN and DATA_CHANNEL_ACK on
// the channel's own stream, and the payload protocol identifiers of data channels (RFC 8831).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/runtime/error.hpp"

namespace zv::rtc::dcep {

inline constexpr std::uint32_t kPpidControl = 50;
inline constexpr std::uint32_t kPpidString = 51;
inline constexpr std::uint32_t kPpidBinary = 53;
inline constexpr std::uint32_t kPpidStringEmpty = 56;
inline constexpr std::uint32_t kPpidBinaryEmpty = 57;

// Delivery of a channel as the OPEN message announces it.
struct Reliability {
  bool ordered = true;
  std::optional<std::uint16_t> max_retransmits;
  std::optional<std::uint16_t> max_packet_life_time_ms;

  friend bool operator==(const Reliability&, const Reliability&) = default;
};

struct Open {
  Reliability reliability;
  std::uint16_t priority = 256;
  std::string label;
  std::string protocol;

  friend bool operator==(const Open&, const Open&) = default;
};

struct Ack {
  friend bool operator==(const Ack&, const Ack&) = default;
};

using Message = std::variant<Open, Ack>;

std::vector<std::uint8_t> encode(const Open& open);
std::vector<std::uint8_t> encode(const Ack&);
// Refuses unknown message and channel types and lengths that do not match the message.
Result<Message> decode(std::span<const std::uint8_t> bytes);

}  // namespace zv::rtc::dcep
