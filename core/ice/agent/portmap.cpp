#include "core/ice/agent/portmap.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstdio>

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

bool on_local_network(const Ipv4& local, const Ipv4& router) {
  if (router == local || router.is_loopback() || local.is_loopback()) return false;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool same_subnet = false;
  for (const ifaddrs* e = list; e != nullptr && !same_subnet; e = e->ifa_next) {
    if (e->ifa_addr == nullptr || e->ifa_netmask == nullptr || e->ifa_addr->sa_family != AF_INET) continue;
    const std::uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(e->ifa_addr)->sin_addr.s_addr);
    if (ip != local.to_uint()) continue;
    const std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(e->ifa_netmask)->sin_addr.s_addr);
    same_subnet = mask != 0 && (router.to_uint() & mask) == (ip & mask);
  }
  freeifaddrs(list);
  return same_subnet;
}

std::optional<Ipv4> default_gateway_ipv4() {
  // The thread's own view: a thread that entered another network namespace sees that namespace's routes.
  FILE* routes = std::fopen("/proc/thread-self/net/route", "r");
  if (routes == nullptr) return std::nullopt;
  std::optional<Ipv4> gateway;
  char line[256];
  while (!gateway && std::fgets(line, sizeof line, routes) != nullptr) {
    char name[64];
    unsigned destination = 0, via = 0, flags = 0;
    // Iface Destination Gateway Flags ...: hexadecimal words in network byte order.
    if (std::sscanf(line, "%63s %x %x %x", name, &destination, &via, &flags) != 4) continue;
    constexpr unsigned kRouteUsesGateway = 0x2;
    if (destination == 0 && (flags & kRouteUsesGateway) != 0) gateway = Ipv4(ntohl(via));
  }
  std::fclose(routes);
  return gateway;
}

}  // namespace zv::ice::portmap
