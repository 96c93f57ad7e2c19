#include "core/ice/util/port_range.hpp"

#include <fmt/format.h>

#include "core/runtime/random.hpp"
#include "core/runtime/trace.hpp"

namespace zv::ice::util {
namespace {

boost::system::error_code bind(boost::asio::ip::udp::socket& socket, const boost::asio::ip::udp::endpoint& at) {
  boost::system::error_code ec;
  socket.open(at.protocol(), ec);
  if (!ec) socket.bind(at, ec);
  if (ec) {
    boost::system::error_code ignored;
    socket.close(ignored);
  }
  return ec;
}

}  // namespace

Result<boost::asio::ip::udp::socket> listen_udp_in_port_range(const boost::asio::any_io_executor& executor,
                                                              std::uint16_t port_max, std::uint16_t port_min,
                                                              const boost::asio::ip::udp::endpoint& local) {
  boost::asio::ip::udp::socket socket(executor);
  if ((port_min == 0 && port_max == 0) || local.port() != 0) {
    if (const auto ec = bind(socket, local)) return fail(Error::util(ec.message()));
    return socket;
  }
  const std::uint32_t lowest = port_min == 0 ? 1 : port_min;
  const std::uint32_t highest = port_max == 0 ? 65535 : port_max;
  if (highest < port_min) return fail(ErrorKind::ErrPort);
  const auto start = static_cast<std::uint32_t>(lowest + random::below(highest - lowest + 1));
  std::uint32_t port = start;
  do {
    const boost::asio::ip::udp::endpoint at(local.address(), static_cast<std::uint16_t>(port));
    const auto ec = bind(socket, at);
    if (!ec) return socket;
    runtime::trace::debug("ice::util",
                          fmt::format("failed to listen {}:{}: {}", at.address().to_string(), at.port(), ec.message()));
    port = port == highest ? lowest : port + 1;
  } while (port != start);
  return fail(ErrorKind::ErrPort);
}

}  // namespace zv::ice::util
