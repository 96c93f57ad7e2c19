#pragma once
// Addresses a relayed candidate is never paired with: private, loopback, link-local, shared, benchmarking and
// multicast ranges, which a relay cannot reach on the peer's behalf.
#include <boost/asio/ip/address.hpp>

namespace zv::ice {

// IPv4: 10/8, 127/8, 172.16/12, 192.168/16, 169.254/16, 224/4, 100.64/10, 198.18/15, 6.6/16, 0.0.0.0 and
// 255.255.255.255. IPv6 (IPv4-mapped ones included): ::, ::1, fc00::/7, ff00::/8, fe80::/10.
bool is_non_routable_peer_ip(const boost::asio::ip::address& address);

}  // namespace zv::ice
