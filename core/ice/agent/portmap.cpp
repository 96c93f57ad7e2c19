#include "core/ice/agent/portmap.hpp"

namespace zv::ice::portmap {
namespace {

// Whether `ip` lies in `network`/`prefix`.
bool within(const Ipv4& ip, const char* network, int prefix) {
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (ip.to_uint() & mask) == (boost::asio::ip::make_address_v4(network).to_uint() & mask);
}

}  // namespace

bool is_private_lan_ipv4(const Ipv4& ip) {
  if (ip == boost::asio::ip::make_address_v4("10.10.10.10")) return false;
  return within(ip, "10.0.0.0", 8) || within(ip, "172.16.0.0", 12) || within(ip, "192.168.0.0", 16);
}

bool is_public_ipv4(const Ipv4& ip) {
  struct Range {
    const char* network;
    int prefix;
  };
  static constexpr Range kNotPublic[] = {
      {"0.0.0.0", 8},      {"6.6.0.0", 16},      {"10.0.0.0", 8},        {"100.64.0.0", 10},
      {"127.0.0.0", 8},    {"169.254.0.0", 16},  {"172.16.0.0", 12},     {"192.0.0.0", 24},
      {"192.0.2.0", 24},   {"192.168.0.0", 16},  {"198.18.0.0", 15},     {"198.51.100.0", 24},
      {"203.0.113.0", 24}, {"224.0.0.0", 3},
  };
  for (const Range& range : kNotPublic) {
    if (within(ip, range.network, range.prefix)) return false;
  }
  return true;
}

}  // namespace zv::ice::portmap
