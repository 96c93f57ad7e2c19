#include "core/turn/proto/chandata.hpp"

namespace zv::turn::proto {
namespace {

constexpr std::array<std::uint8_t, 3> kZeros{};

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

Result<ChannelDataView> ChannelData::parse(std::span<const std::uint8_t> frame) {
  if (frame.size() < kChannelDataHeaderSize) return fail(ErrorKind::ErrUnexpectedEof);
  const std::uint16_t n = read_u16(frame, 0);
  if (!valid_number(n)) return fail(ErrorKind::ErrInvalidChannelNumber);
  const std::uint16_t length = read_u16(frame, 2);
  if (length > frame.size() - kChannelDataHeaderSize) return fail(ErrorKind::ErrBadChannelDataLength);
  return ChannelDataView{n, frame.subspan(kChannelDataHeaderSize, length)};
}

std::array<std::uint8_t, kChannelDataHeaderSize> ChannelData::header(std::uint16_t number, std::size_t length) {
  return {static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number),
          static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

std::span<const std::uint8_t> ChannelData::padding(std::size_t length) {
  return std::span(kZeros).first((4 - length % 4) % 4);
}

Status ChannelData::decode() {
  auto view = parse(raw);
  if (!view) return fail(view.error());
  number = view->number;
  data.assign(view->payload.begin(), view->payload.end());
  return {};
}

void ChannelData::encode() {
  const auto head = header(number, data.size());
  const auto pad = padding(data.size());
  raw.clear();
  raw.reserve(head.size() + data.size() + pad.size());
  raw.insert(raw.end(), head.begin(), head.end());
  raw.insert(raw.end(), data.begin(), data.end());
  raw.insert(raw.end(), pad.begin(), pad.end());
}

}  // namespace zv::turn::proto
