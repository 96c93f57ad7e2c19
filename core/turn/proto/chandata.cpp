#include "core/turn/proto/chandata.hpp"

namespace zv::turn::proto {
namespace {

std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

bool valid_number(std::uint16_t number) { return number >= kMinChannelNumber && number <= kMaxChannelNumber; }

}  // namespace

bool ChannelData::is_channel_data(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kChannelDataHeaderSize) return false;
  if (read_u16(bytes, 2) > bytes.size() - kChannelDataHeaderSize) return false;
  return valid_number(read_u16(bytes, 0));
}

Status ChannelData::decode() {
  if (raw.size() < kChannelDataHeaderSize) return fail(ErrorKind::ErrUnexpectedEof);
  const std::uint16_t n = read_u16(raw, 0);
  if (!valid_number(n)) return fail(ErrorKind::ErrInvalidChannelNumber);
  const std::uint16_t length = read_u16(raw, 2);
  if (length > raw.size() - kChannelDataHeaderSize) return fail(ErrorKind::ErrBadChannelDataLength);
  number = n;
  data.assign(raw.begin() + kChannelDataHeaderSize, raw.begin() + kChannelDataHeaderSize + length);
  return {};
}

void ChannelData::encode() {
  const auto length = static_cast<std::uint16_t>(data.size());
  raw.clear();
  raw.reserve(kChannelDataHeaderSize + data.size() + 3);
  raw.push_back(static_cast<std::uint8_t>(number >> 8));
  raw.push_back(static_cast<std::uint8_t>(number));
  raw.push_back(static_cast<std::uint8_t>(length >> 8));
  raw.push_back(static_cast<std::uint8_t>(length));
  raw.insert(raw.end(), data.begin(), data.end());
  raw.resize((raw.size() + 3) & ~std::size_t{3}, 0);
}

}  // namespace zv::turn::proto
