#include "core/ice/util/local_addresses.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/ice/util/ipv6_flags.hpp"
#include "core/runtime/trace.hpp"

namespace zv::ice::util {
namespace {

std::optional<boost::asio::ip::address> address_of(const sockaddr* sa) {
  if (sa == nullptr) return std::nullopt;
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return boost::asio::ip::address_v4(ntohl(in->sin_addr.s_addr));
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    boost::asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), in6->sin6_addr.s6_addr, bytes.size());
    return boost::asio::ip::address_v6(bytes, in6->sin6_scope_id);
  }
  return std::nullopt;
}

bool allows(std::span<const NetworkType> types, bool (*family)(NetworkType)) {
  return std::any_of(types.begin(), types.end(), family);
}

}  // namespace

std::vector<Interface> host_interfaces() {
  std::vector<Interface> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if ((entry->ifa_flags & IFF_UP) == 0) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const Interface& i) { return i.name == entry->ifa_name; });
    if (it == out.end()) it = out.insert(out.end(), Interface{entry->ifa_name, {}});
    if (const auto address = address_of(entry->ifa_addr)) it->addresses.push_back(*address);
  }
  freeifaddrs(list);
  return out;
}

std::set<boost::asio::ip::address> local_interfaces(const std::vector<Interface>& interfaces,
                                                    const InterfaceFilter& interface_filter, const IpFilter& ip_filter,
                                                    std::span<const NetworkType> network_types,
                                                    bool include_loopback, bool query_ipv6_flags) {
  std::set<boost::asio::ip::address> out;
  const bool ipv4 = allows(network_types, is_ipv4);
  const bool ipv6 = allows(network_types, is_ipv6);
  Ipv6FlagChecker checker;
  for (const Interface& interface : interfaces) {
    if (interface_filter && !interface_filter(interface.name)) continue;
    for (const auto& address : interface.addresses) {
      if (address.is_loopback() && !include_loopback) continue;
      if (address.is_v4() ? !ipv4 : !ipv6) continue;
      if (ip_filter && !ip_filter(address)) continue;
      if (address.is_v6() && query_ipv6_flags) {
        const auto flags = checker.flags(interface.name, address.to_v6());
        if (flags && (*flags & kUnusableIpv6Flags) != 0) {
          runtime::trace::debug("util::ipv6_flags", fmt::format("skipping unusable local IPv6 {} on {} (in6_flags=0x{:x})",
                                                                address.to_string(), interface.name, *flags));
          continue;
        }
      }
      out.insert(address);
    }
  }
  return out;
}

}  // namespace zv::ice::util
