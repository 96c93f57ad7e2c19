#pragma once
// ChannelData frames (RFC 8656 section 12.4): a channel number, the payload length, the payload, and zero
// padding up to a multiple of 4 bytes, always written, never required on reading.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/turn/error.hpp"

namespace zv::turn::proto {

inline constexpr std::uint16_t kMinChannelNumber = 0x4000;
inline constexpr std::uint16_t kMaxChannelNumber = 0x7FFF;
inline constexpr std::size_t kChannelDataHeaderSize = 4;

// A received frame read in place: the payload is a view into the frame's bytes.
struct ChannelDataView {
  std::uint16_t number = 0;
  std::span<const std::uint8_t> payload;
};

struct ChannelData {
  std::uint16_t number = 0;
  std::vector<std::uint8_t> data;  // the payload
  std::vector<std::uint8_t> raw;   // the encoded frame

  // True for at least a header, a length that fits in what follows it and a number in 0x4000..0x7FFF. Bytes
  // after the payload do not matter.
  static bool is_channel_data(std::span<const std::uint8_t> bytes);
  // Reads a frame without copying it, with the errors of decode().
  static Result<ChannelDataView> parse(std::span<const std::uint8_t> frame);

  // The frame around a payload of length bytes (at most 65535): its header, then the zero bytes that follow the
  // payload. A sender that keeps the payload where it lies sends these two around it.
  static std::array<std::uint8_t, kChannelDataHeaderSize> header(std::uint16_t number, std::size_t length);
  static std::span<const std::uint8_t> padding(std::size_t length);

  // Fills number and data from raw: ErrUnexpectedEof, ErrInvalidChannelNumber, ErrBadChannelDataLength.
  Status decode();
  // Rebuilds raw from number and data (at most 65535 payload bytes).
  void encode();
};

}  // namespace zv::turn::proto
