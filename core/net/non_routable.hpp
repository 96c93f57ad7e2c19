#pragma once
// The peer addresses that a relay on a public address cannot reach on a client's behalf.
#include <boost/asio/ip/address.hpp>

namespace zv::net {

// True for 0.0.0.0, 10/8, 100.64/10, 127/8, 169.254/16, 172.16/12, 192.168/16, 198.18/15, 6.6/16, 224/4,
// 255.255.255.255, ::, ::1, fc00::/7, fe80::/10, ff00::/8.
bool is_non_routable_peer_ip(const boost::asio::ip::address& ip);

}  // namespace zv::net
