#include "core/turn/client/owned_relay_conn.hpp"

namespace zv::turn::client {

namespace asio = boost::asio;

OwnedRelayConn::OwnedRelayConn(std::shared_ptr<RelayConn> relay, std::shared_ptr<Client> client,
                               std::shared_ptr<net::DatagramConn> transport)
    : relay_(std::move(relay)), client_(std::move(client)), transport_(std::move(transport)) {}

asio::awaitable<net::IoResult<void>> OwnedRelayConn::connect(net::SocketAddr addr) { return relay_->connect(addr); }

asio::awaitable<net::IoResult<std::size_t>> OwnedRelayConn::recv(std::span<std::uint8_t> buffer) {
  return relay_->recv(buffer);
}

asio::awaitable<net::IoResult<net::Received>> OwnedRelayConn::recv_from(std::span<std::uint8_t> buffer) {
  return relay_->recv_from(buffer);
}

asio::awaitable<net::IoResult<std::size_t>> OwnedRelayConn::send(std::span<const std::uint8_t> bytes) {
  return relay_->send(bytes);
}

asio::awaitable<net::IoResult<std::size_t>> OwnedRelayConn::send_to(std::span<const std::uint8_t> bytes,
                                                                     net::SocketAddr target) {
  return relay_->send_to(bytes, target);
}

asio::awaitable<net::IoResult<void>> OwnedRelayConn::close() {
  if (closed_.exchange(true)) co_return net::IoResult<void>{};
  const auto relay = relay_;
  const auto client = client_;
  const auto transport = transport_;
  (void)co_await relay->close();
  co_await client->close();
  (void)co_await transport->close();
  co_return net::IoResult<void>{};
}

}  // namespace zv::turn::client
