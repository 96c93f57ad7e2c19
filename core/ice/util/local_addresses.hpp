#pragma once
// The host's interfaces and the local addresses worth offering as host candidates.
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "core/ice/network_type.hpp"

namespace zv::ice::util {

struct Interface {
  std::string name;
  std::vector<boost::asio::ip::address> addresses;
};

// The host's interfaces that are up, in the order the system lists them, with their IPv4 and IPv6 addresses
// (IPv6 link-local ones with their scope).
std::vector<Interface> host_interfaces();

using InterfaceFilter = std::function<bool(std::string_view name)>;
using IpFilter = std::function<bool(const boost::asio::ip::address&)>;

// The usable local addresses of `interfaces`: loopback only when `include_loopback`; an address family only
// when one of `network_types` has it; then the filters (empty ones let everything pass). When
// `query_ipv6_flags` (the interfaces are the host's own), IPv6 addresses the kernel reports as tentative,
// failed or deprecated are left out. Never fails.
std::set<boost::asio::ip::address> local_interfaces(const std::vector<Interface>& interfaces,
                                                    const InterfaceFilter& interface_filter, const IpFilter& ip_filter,
                                                    std::span<const NetworkType> network_types,
                                                    bool include_loopback, bool query_ipv6_flags = true);

}  // namespace zv::ice::util
