#pragma once
// Router port-mapped candidates: for at most two private IPv4 addresses of this machine, a fresh UDP socket whose
// port the home router forwards from its public address (PCP, NAT-PMP or UPnP-IGD), offered as a server-reflexive
// candidate with the router-mapped priority. The method that worked is cached per address (portmap_cache.hpp).
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include "core/ice/agent/portmap.hpp"
#include "core/ice/agent/portmap_cache.hpp"
#include "core/runtime/clock.hpp"

namespace zv::ice {

struct GatherParams;

inline constexpr std::size_t PORTMAP_ADDRESSES_PER_GATHERING = 2;
inline constexpr auto PORTMAP_DISCOVERY_DEADLINE = std::chrono::milliseconds(650);

// The first PORTMAP_ADDRESSES_PER_GATHERING distinct private-LAN IPv4 addresses of `locals`, in their order.
std::vector<portmap::Ipv4> portmap_addresses(const std::vector<boost::asio::ip::address>& locals);

namespace portmap {

// Both methods side by side (NAT-PMP/PCP and UPnP-IGD) under PORTMAP_DISCOVERY_DEADLINE. The NAT-PMP/PCP mapping
// wins when both come, and the UPnP-IGD one is released unless it is the same forward (external address and
// port). Attempts cut off by the deadline run to their own end in
// the background, and whatever they were granted is released.
boost::asio::awaitable<std::optional<PortMapping>> discover_mapping(boost::asio::any_io_executor executor,
                                                                    std::shared_ptr<runtime::Clock> clock,
                                                                    Ipv4 local_addr, std::uint16_t local_port);

// A mapping for `local_addr`:`local_port`: nothing for an address that is not private-LAN, a port 0, or a cached
// unsupported mark; else the cached method alone (its entry untouched) and, when it gives nothing, discovery,
// whose outcome is cached.
boost::asio::awaitable<std::optional<PortMapping>> acquire_mapping(boost::asio::any_io_executor executor,
                                                                   std::shared_ptr<runtime::Clock> clock,
                                                                   MappingCache& cache, Ipv4 local_addr,
                                                                   std::uint16_t local_port);

}  // namespace portmap

// The gathering task: one per-address task for each selected address without a cached unsupported mark.
boost::asio::awaitable<void> gather_candidates_portmap(std::shared_ptr<const GatherParams> params);

}  // namespace zv::ice
