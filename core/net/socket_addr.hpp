#pragma once
// A transport address: an IP address and a port, as the socket layer and the protocols above it see one.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "core/net/io_error.hpp"

namespace zv::net {

struct SocketAddr {
  boost::asio::ip::address ip;
  std::uint16_t port = 0;

  friend bool operator==(const SocketAddr&, const SocketAddr&) = default;
};

// "address:port", an IPv6 address in square brackets.
std::string addr_text(const SocketAddr& addr);
// The inverse of addr_text; an IPv6 address needs its brackets. Fails with an I/O error of kind AddrParse.
IoResult<SocketAddr> parse_socket_addr(std::string_view text);

}  // namespace zv::net
