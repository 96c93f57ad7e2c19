#pragma once
// ChannelData frames (RFC 8656 section 12.4): a channel number, the payload length, the payload, and zero
// padding up to a multiple of 4 bytes, always written, never required on reading.
#include <cstdint>
#include <span>
#include <vector>

#include "core/turn/error.hpp"

namespace zv::turn::proto {

inline constexpr std::uint16_t kMinChannelNumber = 0x4000;
inline constexpr std::uint16_t kMaxChannelNumber = 0x7FFF;
inline constexpr std::size_t kChannelDataHeaderSize = 4;

struct ChannelData {
  std::uint16_t number = 0;
  std::vector<std::uint8_t> data;  // the payload
  std::vector<std::uint8_t> raw;   // the encoded frame

  // True for at least a header, a length that fits in what follows it and a number in 0x4000..0x7FFF. Bytes
  // after the payload do not matter.
  static bool is_channel_data(std::span<const std::uint8_t> bytes);

  // Fills number and data from raw: ErrUnexpectedEof, ErrInvalidChannelNumber, ErrBadChannelDataLength.
  Status decode();
  // Rebuilds raw from number and data (at most 65535 payload bytes).
  void encode();
};

}  // namespace zv::turn::proto
