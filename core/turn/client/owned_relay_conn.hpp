#pragma once
// A relayed connection that owns what it runs on: its TURN client and the client's transport (a UDP socket or a
// TURN stream). It is what a relay candidate holds, so that closing the candidate releases the allocation, then
// closes the client and then the transport.
#include <atomic>
#include <memory>

#include "core/net/datagram_conn.hpp"
#include "core/turn/client/client.hpp"
#include "core/turn/client/relay_conn.hpp"

namespace zv::turn::client {

class OwnedRelayConn final : public net::DatagramConn {
 public:
  OwnedRelayConn(std::shared_ptr<RelayConn> relay, std::shared_ptr<Client> client,
                 std::shared_ptr<net::DatagramConn> transport);

  boost::asio::awaitable<net::IoResult<void>> connect(net::SocketAddr addr) override;
  boost::asio::awaitable<net::IoResult<std::size_t>> recv(std::span<std::uint8_t> buffer) override;
  boost::asio::awaitable<net::IoResult<net::Received>> recv_from(std::span<std::uint8_t> buffer) override;
  boost::asio::awaitable<net::IoResult<std::size_t>> send(std::span<const std::uint8_t> bytes) override;
  boost::asio::awaitable<net::IoResult<std::size_t>> send_to(std::span<const std::uint8_t> bytes,
                                                              net::SocketAddr target) override;
  // The relayed address.
  net::IoResult<net::SocketAddr> local_addr() const override { return relay_->local_addr(); }
  std::optional<net::SocketAddr> remote_addr() const override { return std::nullopt; }
  // Closes the relayed connection, the client and the transport, in that order; later calls do nothing.
  boost::asio::awaitable<net::IoResult<void>> close() override;

  const std::shared_ptr<Client>& client() const { return client_; }
  const std::shared_ptr<net::DatagramConn>& transport() const { return transport_; }

 private:
  const std::shared_ptr<RelayConn> relay_;
  const std::shared_ptr<Client> client_;
  const std::shared_ptr<net::DatagramConn> transport_;
  std::atomic<bool> closed_{false};
};

}  // namespace zv::turn::client
