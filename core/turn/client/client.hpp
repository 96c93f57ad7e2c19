#pragma once
// The TURN client of one TURN server: resolves the server, runs the read loop that hands responses to their
// transactions and relayed data to the relayed connection, and allocates a relayed address with the two-step
// Allocate of the long-term credential mechanism.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/net/datagram_conn.hpp"
#include "core/runtime/clock.hpp"
#include "core/turn/client/relay_conn.hpp"
#include "core/turn/error.hpp"

namespace zv::turn::client {

inline constexpr std::uint16_t kDefaultRtoMs = 450;

struct ClientConfig {
  // "host:port" of the STUN server (datagrams from it that are neither STUN nor ChannelData are errors); empty
  // for none.
  std::string stun_server_addr;
  // "host:port" of the TURN server; IPv6 literals in square brackets.
  std::string turn_server_addr;
  std::string username;
  std::string password;  // never logged
  std::string realm;     // replaced by the server's realm during the allocation
  std::string software;
  std::uint16_t rto_ms = 0;  // 0: kDefaultRtoMs
  std::shared_ptr<net::DatagramConn> conn;
  boost::asio::any_io_executor executor;
  std::shared_ptr<runtime::Clock> clock;  // the system clock when null
  runtime::Clock::Duration permission_refresh = std::chrono::seconds(120);
};

class ClientInternal;

class Client {
 public:
  // Resolves the server addresses to the family of the connection's local address. Fails with Util when the
  // local address cannot be read, with Other when a name does not resolve.
  static boost::asio::awaitable<Result<std::shared_ptr<Client>>> create(ClientConfig config);
  ~Client();

  // Starts the read loop; once, before allocate().
  Status listen();
  // Allocates the relayed address: the relayed connection with its refresh timers running. Only once.
  boost::asio::awaitable<Result<std::shared_ptr<RelayConn>>> allocate();
  // Ends the read loop, closes the relayed connection's read queue and every pending transaction.
  boost::asio::awaitable<void> close();

  // The resolved TURN server address.
  net::SocketAddr turn_server_addr() const;

 private:
  explicit Client(std::shared_ptr<ClientInternal> internal) : internal_(std::move(internal)) {}
  std::shared_ptr<ClientInternal> internal_;
};

}  // namespace zv::turn::client
