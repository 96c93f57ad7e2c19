#pragma once
// The socket a local candidate sends and receives on, with the close signal that ends its receive loop, and the
// sends from a local candidate to a remote one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <boost/asio/awaitable.hpp>

#include "core/ice/candidate/candidate.hpp"
#include "core/net/datagram_conn.hpp"
#include "core/runtime/close_token.hpp"

namespace zv::ice {

class CandidateSocket {
 public:
  explicit CandidateSocket(std::shared_ptr<net::DatagramConn> conn) : conn_(std::move(conn)) {}

  const std::shared_ptr<net::DatagramConn>& conn() const { return conn_; }
  // Closes the socket and fires the close signal, which ends the receive loop. Later calls do nothing.
  boost::asio::awaitable<void> close();
  // Fired by close().
  const runtime::CloseToken& close_signal() const { return closed_; }
  bool is_closed() const { return closed_.is_closed(); }
  // Set by the receive loop that owns the socket from then on: it closes the socket when it ends.
  void set_receiving() { receiving_.store(true); }

 private:
  const std::shared_ptr<net::DatagramConn> conn_;
  runtime::CloseToken closed_;
  std::atomic<bool> closing_{false};
  std::atomic<bool> receiving_{false};
};

// Sends one datagram from `local`'s socket to `destination`'s wire address and stamps local's last-sent time. A
// candidate without a socket fails with "no connection"; a closed one with "candidate closed".
boost::asio::awaitable<net::IoResult<std::size_t>> write_to(Candidate& local, std::span<const std::uint8_t> bytes,
                                                            const Candidate& destination);
// The same for a burst of datagrams, handed to the socket together.
boost::asio::awaitable<net::IoResult<void>> write_batch_to(Candidate& local,
                                                           std::span<const std::span<const std::uint8_t>> datagrams,
                                                           const Candidate& destination);
// Closes a local candidate's socket; nothing for a remote candidate.
boost::asio::awaitable<void> close_socket(const Candidate& candidate);

}  // namespace zv::ice
