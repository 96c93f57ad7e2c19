#include "core/rtc/dcep.hpp"

#include "core/rtc/byte_order.hpp"

namespace zv::rtc::dcep {
namespace {

constexpr std::uint8_t kOpen = 0x03;
constexpr std::uint8_t kAck = 0x02;
constexpr std::uint8_t kUnorderedBit = 0x80;
constexpr std::uint8_t kRexmit = 0x01;
constexpr std::uint8_t kTimed = 0x02;
constexpr std::size_t kOpenHeader = 12;

using bytes::put16;
using bytes::put32;
using bytes::read16;
using bytes::read32;

}  // namespace

std::vector<std::uint8_t> encode(const Open& open) {
  std::uint8_t type = open.reliability.ordered ? 0 : kUnorderedBit;
  std::uint32_t param = 0;
  if (open.reliability.max_retransmits) {
    type |= kRexmit;
    param = *open.reliability.max_retransmits;
  } else if (open.reliability.max_packet_life_time_ms) {
    type |= kTimed;
    param = *open.reliability.max_packet_life_time_ms;
  }
  std::vector<std::uint8_t> out;
  out.reserve(kOpenHeader + open.label.size() + open.protocol.size());
  out.push_back(kOpen);
  out.push_back(type);
  put16(out, open.priority);
  put32(out, param);
  put16(out, std::uint16_t(open.label.size()));
  put16(out, std::uint16_t(open.protocol.size()));
  out.insert(out.end(), open.label.begin(), open.label.end());
  out.insert(out.end(), open.protocol.begin(), open.protocol.end());
  return out;
}

std::vector<std::uint8_t> encode(const Ack&) { return {kAck}; }

Result<Message> decode(std::span<const std::uint8_t> b) {
  if (b.empty()) return fail("DCEP: empty message");
  if (b[0] == kAck) {
    if (b.size() != 1) return fail("DCEP: malformed ACK");
    return Ack{};
  }
  if (b[0] != kOpen) return fail("DCEP: unknown message type");
  if (b.size() < kOpenHeader) return fail("DCEP: truncated OPEN");
  std::uint8_t type = b[1];
  std::size_t label_len = read16(b, 8);
  std::size_t protocol_len = read16(b, 10);
  if (b.size() != kOpenHeader + label_len + protocol_len) return fail("DCEP: OPEN length mismatch");
  Open open;
  open.priority = read16(b, 2);
  std::uint32_t param = read32(b, 4);
  open.reliability.ordered = !(type & kUnorderedBit);
  switch (type & ~kUnorderedBit) {
    case 0:
      break;
    case kRexmit:
      open.reliability.max_retransmits = std::uint16_t(std::min<std::uint32_t>(param, 0xffff));
      break;
    case kTimed:
      open.reliability.max_packet_life_time_ms = std::uint16_t(std::min<std::uint32_t>(param, 0xffff));
      break;
    default:
      return fail("DCEP: unknown channel type");
  }
  auto text = reinterpret_cast<const char*>(b.data() + kOpenHeader);
  open.label.assign(text, label_len);
  open.protocol.assign(text + label_len, protocol_len);
  return open;
}

}  // namespace zv::rtc::dcep
