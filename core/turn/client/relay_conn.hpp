#pragma once
// The relayed connection of one allocation: a datagram connection whose sends go through the TURN server to
// peers (permissions created on demand, channels bound so that data travels as ChannelData), whose receives
// come from the client's read loop, and whose two timers keep the allocation and its permissions alive.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include "core/net/datagram_conn.hpp"
#include "core/runtime/async_mutex.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/clock.hpp"
#include "core/stun/attributes.hpp"
#include "core/stun/integrity.hpp"
#include "core/turn/client/binding.hpp"
#include "core/turn/client/periodic_timer.hpp"
#include "core/turn/client/permission.hpp"
#include "core/turn/client/transaction.hpp"

namespace zv::turn::client {

// One datagram the read loop took from the server for the relayed connection.
struct InboundData {
  std::vector<std::uint8_t> data;
  net::SocketAddr from;
};

inline constexpr std::size_t kReadQueueCapacity = 1024;
// How long the client's read loop waits for room in a full read queue before it drops the datagram and reads on.
inline constexpr std::chrono::milliseconds kReadRoomWait{500};

// What the relayed connection needs of its client: everything that goes to the server goes through it.
class RelayConnObserver {
 public:
  virtual ~RelayConnObserver() = default;
  virtual net::SocketAddr turn_server_addr() const = 0;
  virtual stun::Username username() const = 0;
  virtual stun::Realm realm() const = 0;
  // Sends one datagram made of parts laid end to end (net::kMaxGatherParts at most) to `to` over the transport,
  // outside any transaction.
  virtual boost::asio::awaitable<Result<std::size_t>> write_to(std::span<const std::span<const std::uint8_t>> parts,
                                                               net::SocketAddr to) = 0;
  // Starts a transaction for request (see start_transaction), then waits for its result (the default result at
  // once with dont_wait); a response counts only when it passes integrity.
  virtual boost::asio::awaitable<Result<TransactionResult>> perform_transaction(
      const stun::Message& request, net::SocketAddr to, bool dont_wait,
      std::optional<stun::MessageIntegrity> integrity) = 0;
  virtual boost::asio::any_io_executor executor() const = 0;
  virtual std::shared_ptr<runtime::Clock> clock() const = 0;
};

// The refresh interval for a granted lifetime: half of it, kept within 1 s and 30 min.
runtime::Clock::Duration refresh_interval(std::chrono::milliseconds lifetime);

struct RelayConnConfig {
  net::SocketAddr relayed_addr;
  stun::MessageIntegrity integrity;
  stun::Nonce nonce;
  std::chrono::milliseconds lifetime{0};
  std::shared_ptr<BindingManager> binding_mgr;
  runtime::Receiver<InboundData> read_ch_rx;
  runtime::Clock::Duration permission_refresh = std::chrono::seconds(120);
};

class RelayConnInternal;

class RelayConn final : public net::DatagramConn {
 public:
  // The connection with its two refresh timers started.
  static std::shared_ptr<RelayConn> create(std::shared_ptr<RelayConnObserver> obs, RelayConnConfig config);
  ~RelayConn() override;

  // connect, recv and send fail with "Not applicable".
  boost::asio::awaitable<net::IoResult<void>> connect(net::SocketAddr addr) override;
  boost::asio::awaitable<net::IoResult<std::size_t>> recv(std::span<std::uint8_t> buffer) override;
  boost::asio::awaitable<net::IoResult<std::size_t>> send(std::span<const std::uint8_t> bytes) override;
  // The next relayed datagram: "already closed" (connection aborted) once the client closed, "too short
  // buffer" (invalid input, the datagram dropped) when it does not fit.
  boost::asio::awaitable<net::IoResult<net::Received>> recv_from(std::span<std::uint8_t> buffer) override;
  // Sends through the relay; the byte count of the framed message on the transport.
  boost::asio::awaitable<net::IoResult<std::size_t>> send_to(std::span<const std::uint8_t> bytes,
                                                             net::SocketAddr peer) override;
  // The relayed address.
  net::IoResult<net::SocketAddr> local_addr() const override;
  std::optional<net::SocketAddr> remote_addr() const override { return std::nullopt; }
  // Stops the refresh timers and the bind tasks and releases the allocation: a Refresh with lifetime 0, asked
  // again once with the new nonce after a 438, waiting for the answer (at most as long as the transaction's
  // retransmissions last). Always succeeds.
  boost::asio::awaitable<net::IoResult<void>> close() override;
  // Stops the refresh timers and the bind tasks without releasing: for a client that closes under it. The
  // destructor does the same.
  void stop_refreshing();

  // For tests and logs.
  const PeriodicTimer& alloc_timer() const { return *refresh_alloc_timer_; }
  const PeriodicTimer& perms_timer() const { return *refresh_perms_timer_; }
  std::chrono::milliseconds lifetime() const;
  bool stopped() const;

 private:
  RelayConn() = default;
  std::unique_ptr<PeriodicTimer> refresh_alloc_timer_;
  std::unique_ptr<PeriodicTimer> refresh_perms_timer_;
  net::SocketAddr relayed_addr_;
  std::shared_ptr<runtime::AsyncMutex> read_lock_;
  std::shared_ptr<runtime::Receiver<InboundData>> read_ch_rx_;
  std::shared_ptr<RelayConnInternal> relay_conn_;
};

}  // namespace zv::turn::client
