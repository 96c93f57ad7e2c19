#pragma once
// Binding a UDP socket within the configured port range.
#include <cstdint>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/ice/error.hpp"

namespace zv::ice::util {

// With port_min and port_max both 0, or a local address that already has a port, binds once there (a failure
// is Util with the system's text). Otherwise tries every port of [max(port_min, 1), port_max or 65535] once,
// starting at a random one and wrapping around, and fails with ErrPort when none can be bound or when the range
// is inverted (then without trying any).
Result<boost::asio::ip::udp::socket> listen_udp_in_port_range(const boost::asio::any_io_executor& executor,
                                                              std::uint16_t port_max, std::uint16_t port_min,
                                                              const boost::asio::ip::udp::endpoint& local);

}  // namespace zv::ice::util
