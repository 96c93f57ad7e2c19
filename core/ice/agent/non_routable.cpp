#include "core/ice/agent/non_routable.hpp"

#include <array>
#include <cstdint>

namespace zv::ice {

namespace {

struct V4Range {
  std::uint32_t base;
  int prefix;
};

constexpr std::uint32_t v4(std::uint8_t a, std::uint8_t b) { return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16); }

constexpr std::array<V4Range, 9> kNonRoutableV4{{
    {v4(10, 0), 8},
    {v4(127, 0), 8},
    {v4(172, 16), 12},
    {v4(192, 168), 16},
    {v4(169, 254), 16},
    {v4(224, 0), 4},
    {v4(100, 64), 10},
    {v4(198, 18), 15},
    {v4(6, 6), 16},
}};

}  // namespace

bool is_non_routable_peer_ip(const boost::asio::ip::address& address) {
  if (address.is_v4()) {
    const std::uint32_t ip = address.to_v4().to_uint();
    if (ip == 0 || ip == 0xFFFFFFFFu) return true;
    for (const auto& range : kNonRoutableV4) {
      if ((ip >> (32 - range.prefix)) == (range.base >> (32 - range.prefix))) return true;
    }
    return false;
  }
  const auto bytes = address.to_v6().to_bytes();
  if (address.to_v6().is_unspecified() || address.to_v6().is_loopback()) return true;
  return (bytes[0] & 0xFE) == 0xFC || bytes[0] == 0xFF || (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80);
}

}  // namespace zv::ice
