#pragma once
// One UDP socket shared by many ICE agents. Each agent is known by its local username fragment and gets its own
// datagram connection; the mux's read loop hands every datagram to the connection that last sent to its source,
// or else, for a STUN message, to the connection of the local fragment in its USERNAME.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/net/datagram_conn.hpp"
#include "core/runtime/async_mutex.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/warning_limiter.hpp"

namespace zv::ice {

// Datagrams waiting for one connection's reader; more are dropped and counted.
inline constexpr std::size_t kMuxConnQueueDatagrams = 1024;
// Peer addresses one connection may claim; sends to further addresses go out without being claimed.
inline constexpr std::size_t kMuxConnMaxAddresses = 256;
// The largest datagram the mux reads.
inline constexpr std::size_t kMuxReceiveMtu = 8192;

// What an agent uses of a mux.
class UDPMux {
 public:
  virtual ~UDPMux() = default;
  // Ends the read loop and closes every connection.
  virtual void close() = 0;
  // The connection of `ufrag`, created on first use; "use of closed network connection" once the mux is closed.
  virtual net::IoResult<std::shared_ptr<net::DatagramConn>> get_conn(const std::string& ufrag) = 0;
  // Forgets the connection of `ufrag` and every address it claimed.
  virtual void remove_conn_by_ufrag(const std::string& ufrag) = 0;
};

class UDPMuxDefault;

// An order on socket addresses, for the mux's tables.
struct SocketAddrLess {
  bool operator()(const net::SocketAddr& a, const net::SocketAddr& b) const {
    return a.ip < b.ip || (a.ip == b.ip && a.port < b.port);
  }
};

// One agent's view of the shared socket.
class UDPMuxConn final : public net::DatagramConn, public std::enable_shared_from_this<UDPMuxConn> {
 public:
  UDPMuxConn(std::string key, std::weak_ptr<UDPMuxDefault> mux, net::SocketAddr local);

  const std::string& key() const { return key_; }
  std::vector<net::SocketAddr> get_addresses() const;
  bool contains_address(const net::SocketAddr& addr) const;
  void remove_address(const net::SocketAddr& addr);
  // Claims `addr` for this connection; false when it already claims kMuxConnMaxAddresses others.
  bool add_address(const net::SocketAddr& addr);
  bool is_closed() const { return closed_.load(); }
  // Datagrams dropped because the reader left kMuxConnQueueDatagrams waiting.
  std::uint64_t dropped() const { return dropped_.load(); }

  // Queues a datagram the mux received for this connection.
  void deliver(std::span<const std::uint8_t> bytes, const net::SocketAddr& from);

  // connect, recv and send fail with "Not applicable".
  boost::asio::awaitable<net::IoResult<void>> connect(net::SocketAddr addr) override;
  boost::asio::awaitable<net::IoResult<std::size_t>> recv(std::span<std::uint8_t> buffer) override;
  boost::asio::awaitable<net::IoResult<std::size_t>> send(std::span<const std::uint8_t> bytes) override;
  // The next datagram for this connection; "short buffer" (invalid input, the datagram dropped) when it does not
  // fit; "use of closed network connection" once closed.
  boost::asio::awaitable<net::IoResult<net::Received>> recv_from(std::span<std::uint8_t> buffer) override;
  // Sends on the shared socket and claims `target` (IPv4 targets of an IPv6 socket in their IPv4-mapped form).
  boost::asio::awaitable<net::IoResult<std::size_t>> send_to(std::span<const std::uint8_t> bytes,
                                                              net::SocketAddr target) override;
  net::IoResult<net::SocketAddr> local_addr() const override { return local_; }
  std::optional<net::SocketAddr> remote_addr() const override { return std::nullopt; }
  // close_now().
  boost::asio::awaitable<net::IoResult<void>> close() override;
  // Leaves the mux; a waiting reader fails. Later calls do nothing.
  void close_now();

 private:
  struct Inbound {
    std::vector<std::uint8_t> bytes;
    net::SocketAddr from;
  };
  // The part a waiting reader keeps alive.
  struct Queue {
    Queue() : channel(runtime::bounded_channel<Inbound>(kMuxConnQueueDatagrams)) {}
    std::pair<runtime::BoundedSender<Inbound>, runtime::Receiver<Inbound>> channel;
    runtime::AsyncMutex read_lock;
  };

  const std::string key_;
  const std::weak_ptr<UDPMuxDefault> mux_;
  const net::SocketAddr local_;
  const std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::atomic<bool> closed_{false};
  std::atomic<std::uint64_t> dropped_{0};
  mutable std::mutex mutex_;  // addresses_
  std::set<net::SocketAddr, SocketAddrLess> addresses_;
};

class UDPMuxDefault final : public UDPMux, public std::enable_shared_from_this<UDPMuxDefault> {
 public:
  // Takes the shared socket and starts the read loop on `executor`. The socket stays the caller's to close.
  static std::shared_ptr<UDPMuxDefault> create(std::shared_ptr<net::DatagramConn> socket,
                                               const boost::asio::any_io_executor& executor);
  ~UDPMuxDefault() override;
  UDPMuxDefault(const UDPMuxDefault&) = delete;
  UDPMuxDefault& operator=(const UDPMuxDefault&) = delete;

  void close() override;
  net::IoResult<std::shared_ptr<net::DatagramConn>> get_conn(const std::string& ufrag) override;
  void remove_conn_by_ufrag(const std::string& ufrag) override;

  // Routes datagrams from `addr` to `conn` from now on, taking the address from any other connection.
  void register_conn_for_address(const std::shared_ptr<UDPMuxConn>& conn, const net::SocketAddr& addr);
  boost::asio::awaitable<net::IoResult<std::size_t>> send_to(std::span<const std::uint8_t> bytes,
                                                              net::SocketAddr target);

  // The connection a received datagram from `from` belongs to, or none (dropped).
  std::shared_ptr<UDPMuxConn> route(std::span<const std::uint8_t> bytes, const net::SocketAddr& from) const;
  bool is_closed() const { return closed_.load(); }

 private:
  explicit UDPMuxDefault(std::shared_ptr<net::DatagramConn> socket);
  static boost::asio::awaitable<void> read_loop(std::weak_ptr<UDPMuxDefault> mux,
                                                std::shared_ptr<net::DatagramConn> socket);

  const std::shared_ptr<net::DatagramConn> socket_;
  std::atomic<bool> closed_{false};
  runtime::TaskHandle read_loop_;
  mutable std::mutex conns_mutex_;  // conns_
  std::map<std::string, std::shared_ptr<UDPMuxConn>> conns_;
  mutable std::shared_mutex addresses_mutex_;  // addresses_
  std::map<net::SocketAddr, std::shared_ptr<UDPMuxConn>, SocketAddrLess> addresses_;
  // Warnings about datagrams that name no connection; route() stays a lookup for its callers.
  mutable runtime::trace::WarningLimiter bad_packets_;
};

}  // namespace zv::ice
