#pragma once
// A bound UDP socket as a datagram connection, for callers that bind sockets their own way (a port range).
#include <memory>

#include <boost/asio/ip/udp.hpp>

#include "core/net/datagram_conn.hpp"

namespace zv::net {

// Takes over `socket`, which must be open and bound; closing the connection closes it.
std::shared_ptr<DatagramConn> adopt_udp_socket(boost::asio::ip::udp::socket socket);

}  // namespace zv::net
