#include "core/net/datagram_conn.hpp"
#include "core/net/udp_batch.hpp"
#include "core/net/udp_conn.hpp"

#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/as_tuple.hpp>

namespace zv::net {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;

constexpr int kSocketBuffer = 4 * 1024 * 1024;

IoError from_code(const boost::system::error_code& ec) {
  if (ec == asio::error::operation_aborted) return IoError{IoErrorKind::ConnectionAborted, ec.message()};
  return IoError{IoErrorKind::Other, ec.message()};
}

class UdpConn final : public DatagramConn, public std::enable_shared_from_this<UdpConn> {
 public:
  explicit UdpConn(udp::socket socket) : socket_(std::move(socket)) {
    // Bulk data arrives in bursts faster than one reader drains them; with the default buffer the kernel drops
    // datagrams and the congestion control above backs off. Best effort: the kernel caps what it grants.
    boost::system::error_code ignored;
    socket_.set_option(udp::socket::receive_buffer_size(kSocketBuffer), ignored);
    socket_.set_option(udp::socket::send_buffer_size(kSocketBuffer), ignored);
  }

  asio::awaitable<IoResult<void>> connect(SocketAddr) override { co_return not_applicable(); }
  asio::awaitable<IoResult<std::size_t>> recv(std::span<std::uint8_t>) override { co_return not_applicable(); }
  asio::awaitable<IoResult<std::size_t>> send(std::span<const std::uint8_t>) override {
    co_return not_applicable();
  }

  // Drains the socket a burst at a time; one reader at a time.
  asio::awaitable<IoResult<Received>> recv_from(std::span<std::uint8_t> buffer) override {
    for (;;) {
      if (!received_.empty()) co_return received_.take(buffer);
      const auto ec = received_.fill(socket_.native_handle());
      if (!ec) continue;
      if (ec != asio::error::would_block) co_return std::unexpected(from_code(ec));
      auto [wait_ec] = co_await socket_.async_wait(udp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
      if (wait_ec) co_return std::unexpected(from_code(wait_ec));
    }
  }

  asio::awaitable<IoResult<std::size_t>> send_to(std::span<const std::uint8_t> bytes, SocketAddr target) override {
    const std::span<const std::uint8_t> parts[] = {bytes};
    co_return co_await send_gather_to(parts, target);
  }

  // A full socket buffer suspends the sender until the socket is writable again, never the thread: the
  // back-pressure a sender wants, while the runtime's other tasks go on. Each datagram goes exactly once.
  asio::awaitable<IoResult<void>> send_batch_to(std::span<const std::span<const std::uint8_t>> datagrams,
                                                SocketAddr target) override {
    std::shared_ptr<UdpConn> self;
    boost::system::error_code first_refusal;
    for (;;) {
      SendProgress progress;
      {
        std::lock_guard lock(send_mutex_);
        progress = send_many(socket_.native_handle(), datagrams, target);
      }
      if (!first_refusal) first_refusal = progress.refusal;
      datagrams = datagrams.subspan(progress.done);
      if (!progress.would_block) break;
      if (auto ec = co_await wait_for_room(self)) co_return std::unexpected(from_code(ec));
    }
    if (first_refusal) co_return std::unexpected(from_code(first_refusal));
    co_return IoResult<void>{};
  }

  asio::awaitable<IoResult<std::size_t>> send_gather_to(std::span<const std::span<const std::uint8_t>> parts,
                                                        SocketAddr target) override {
    std::shared_ptr<UdpConn> self;
    for (;;) {
      std::expected<std::size_t, boost::system::error_code> sent;
      {
        std::lock_guard lock(send_mutex_);
        sent = send_gathered(socket_.native_handle(), parts, target);
      }
      if (sent) co_return *sent;
      if (sent.error() != asio::error::would_block) co_return std::unexpected(from_code(sent.error()));
      if (auto ec = co_await wait_for_room(self)) co_return std::unexpected(from_code(ec));
    }
  }

  IoResult<SocketAddr> local_addr() const override {
    boost::system::error_code ec;
    auto ep = socket_.local_endpoint(ec);
    if (ec) return std::unexpected(from_code(ec));
    return SocketAddr{ep.address(), ep.port()};
  }
  std::optional<SocketAddr> remote_addr() const override { return std::nullopt; }

  asio::awaitable<IoResult<void>> close() override {
    boost::system::error_code ec;
    std::lock_guard lock(send_mutex_);
    socket_.close(ec);
    co_return IoResult<void>{};
  }

 private:
  static std::unexpected<IoError> not_applicable() {
    return std::unexpected(IoError{IoErrorKind::Other, "Not applicable"});
  }

  // Waits, under the caller's cancellation, until the socket buffer has room. self keeps the connection alive
  // across the wait; it is taken at the first wait only, so that a send that never waits costs no reference.
  asio::awaitable<boost::system::error_code> wait_for_room(std::shared_ptr<UdpConn>& self) {
    if (!self) self = shared_from_this();
    auto [ec] = co_await socket_.async_wait(udp::socket::wait_write, asio::as_tuple(asio::use_awaitable));
    co_return ec;
  }

  udp::socket socket_;
  // Held only around a system call, never across a wait: keeps senders off a socket that close() is closing.
  std::mutex send_mutex_;
  ReceiveBatch received_;
};

}  // namespace

asio::awaitable<IoResult<void>> DatagramConn::send_batch_to(std::span<const std::span<const std::uint8_t>> datagrams,
                                                            SocketAddr target) {
  IoResult<void> outcome;
  for (const auto& datagram : datagrams) {
    auto sent = co_await send_to(datagram, target);
    if (!sent && outcome) outcome = std::unexpected(sent.error());
  }
  co_return outcome;
}

asio::awaitable<IoResult<std::size_t>> DatagramConn::send_gather_to(std::span<const std::span<const std::uint8_t>> parts,
                                                                    SocketAddr target) {
  std::vector<std::uint8_t> joined;
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  co_return co_await send_to(joined, target);
}

IoResult<std::shared_ptr<DatagramConn>> bind_udp(asio::any_io_executor executor, SocketAddr local) {
  udp::socket socket(executor);
  boost::system::error_code ec;
  const udp::endpoint ep(local.ip, local.port);
  socket.open(ep.protocol(), ec);
  if (!ec) socket.bind(ep, ec);
  if (ec) return std::unexpected(from_code(ec));
  return adopt_udp_socket(std::move(socket));
}

std::shared_ptr<DatagramConn> adopt_udp_socket(udp::socket socket) {
  return std::make_shared<UdpConn>(std::move(socket));
}

}  // namespace zv::net
