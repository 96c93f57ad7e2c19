#pragma once
// A datagram connection: a UDP socket, a TURN stream framed into datagrams, a relayed connection or an ICE
// agent's selected pair all offer this interface to the protocols above them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/net/io_error.hpp"
#include "core/net/socket_addr.hpp"

namespace zv::net {

struct Received {
  std::size_t size = 0;
  SocketAddr from;
};

inline constexpr std::size_t kMaxGatherParts = 4;

class DatagramConn {
 public:
  virtual ~DatagramConn() = default;

  virtual boost::asio::awaitable<IoResult<void>> connect(SocketAddr addr) = 0;
  virtual boost::asio::awaitable<IoResult<std::size_t>> recv(std::span<std::uint8_t> buffer) = 0;
  // The next datagram, copied to the start of buffer, with its source.
  virtual boost::asio::awaitable<IoResult<Received>> recv_from(std::span<std::uint8_t> buffer) = 0;
  virtual boost::asio::awaitable<IoResult<std::size_t>> send(std::span<const std::uint8_t> bytes) = 0;
  // Sends one datagram to target; the byte count the transport accepted. Safe from concurrent tasks.
  virtual boost::asio::awaitable<IoResult<std::size_t>> send_to(std::span<const std::uint8_t> bytes,
                                                                SocketAddr target) = 0;
  // Sends each datagram to target in order; one that fails is skipped and the first failure returned. A
  // connection that can hand the kernel several at once does so; the rest send them one by one.
  virtual boost::asio::awaitable<IoResult<void>> send_batch_to(std::span<const std::span<const std::uint8_t>> datagrams,
                                                               SocketAddr target);
  // Sends one datagram made of parts laid end to end (a framing header in front of a payload the caller owns) to
  // target; the byte count the transport accepted. A connection that can hand the kernel the parts where they
  // lie does so (at most kMaxGatherParts of them); the rest join them first.
  virtual boost::asio::awaitable<IoResult<std::size_t>> send_gather_to(
      std::span<const std::span<const std::uint8_t>> parts, SocketAddr target);
  virtual IoResult<SocketAddr> local_addr() const = 0;
  virtual std::optional<SocketAddr> remote_addr() const = 0;
  virtual boost::asio::awaitable<IoResult<void>> close() = 0;
};

// A UDP socket bound to local (port 0 for any free port), its waits on executor.
IoResult<std::shared_ptr<DatagramConn>> bind_udp(boost::asio::any_io_executor executor, SocketAddr local);

}  // namespace zv::net
