#pragma once
// A datagram connection in memory for tests on the TestLoop: what the code under test sends is recorded and
// handed to a script; what the script delivers is received.
#include <functional>
#include <vector>

#include "core/net/datagram_conn.hpp"
#include "core/runtime/channel.hpp"

namespace zv::net::testing {

struct Datagram {
  std::vector<std::uint8_t> bytes;
  SocketAddr addr;  // the destination of a sent datagram, the source of a delivered one
};

inline SocketAddr addr(const char* ip, std::uint16_t port) {
  return SocketAddr{boost::asio::ip::make_address(ip), port};
}

class FakeConn final : public DatagramConn {
 public:
  explicit FakeConn(SocketAddr local) : local_(local) {
    auto [tx, rx] = runtime::unbounded_channel<Datagram>();
    tx_.emplace(std::move(tx));
    rx_.emplace(std::move(rx));
  }

  std::vector<Datagram> sent;
  std::function<void(const Datagram&)> on_send;
  bool fail_sends = false;

  void deliver(std::vector<std::uint8_t> bytes, SocketAddr from) { tx_->send(Datagram{std::move(bytes), from}); }

  boost::asio::awaitable<IoResult<void>> connect(SocketAddr) override { co_return IoResult<void>{}; }
  boost::asio::awaitable<IoResult<std::size_t>> recv(std::span<std::uint8_t>) override {
    co_return std::unexpected(IoError{IoErrorKind::Other, "Not applicable"});
  }
  boost::asio::awaitable<IoResult<Received>> recv_from(std::span<std::uint8_t> buffer) override {
    auto got = co_await rx_->recv();
    if (!got) co_return std::unexpected(IoError{IoErrorKind::ConnectionAborted, "closed"});
    const std::size_t n = std::min(buffer.size(), got->bytes.size());
    std::copy_n(got->bytes.begin(), n, buffer.begin());
    co_return Received{n, got->addr};
  }
  boost::asio::awaitable<IoResult<std::size_t>> send(std::span<const std::uint8_t>) override {
    co_return std::unexpected(IoError{IoErrorKind::Other, "Not applicable"});
  }
  boost::asio::awaitable<IoResult<std::size_t>> send_to(std::span<const std::uint8_t> bytes,
                                                        SocketAddr target) override {
    if (fail_sends) co_return std::unexpected(IoError{IoErrorKind::Other, "network unreachable"});
    sent.push_back(Datagram{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), target});
    if (on_send) on_send(sent.back());
    co_return bytes.size();
  }
  IoResult<SocketAddr> local_addr() const override { return local_; }
  std::optional<SocketAddr> remote_addr() const override { return std::nullopt; }
  boost::asio::awaitable<IoResult<void>> close() override {
    tx_.reset();
    co_return IoResult<void>{};
  }

 private:
  SocketAddr local_;
  std::optional<runtime::Sender<Datagram>> tx_;
  std::optional<runtime::Receiver<Datagram>> rx_;
};

}  // namespace zv::net::testing
