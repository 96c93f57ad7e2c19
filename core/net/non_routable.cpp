#include "core/net/non_routable.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace zv::net {
namespace {

struct Range {
  std::array<std::uint8_t, 16> prefix;
  unsigned bits;
};

bool in_prefix(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix, unsigned bits) {
  for (unsigned i = 0; i < bits; ++i) {
    const unsigned byte = i / 8;
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (i % 8));
    if ((bytes[byte] & mask) != (prefix[byte] & mask)) return false;
  }
  return true;
}

}  // namespace

bool is_non_routable_peer_ip(const boost::asio::ip::address& ip) {
  if (ip.is_v4()) {
    const auto b = ip.to_v4().to_bytes();
    const std::uint32_t v = (std::uint32_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    auto in = [&](std::uint32_t net, unsigned bits) { return (v >> (32 - bits)) == (net >> (32 - bits)); };
    return v == 0 || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) || in(0xA9FE0000, 16) ||
           in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0xC6120000, 15) || in(0x06060000, 16) ||
           in(0xE0000000, 4) || v == 0xFFFFFFFF;
  }
  const auto bytes = ip.to_v6().to_bytes();
  if (ip.to_v6().is_unspecified() || ip.to_v6().is_loopback()) return true;
  static const std::array<Range, 3> ranges = {Range{{0xFC}, 7}, Range{{0xFE, 0x80}, 10}, Range{{0xFF}, 8}};
  return std::ranges::any_of(ranges, [&](const Range& r) { return in_prefix(bytes, r.prefix, r.bits); });
}

}  // namespace zv::net
