#pragma once
// Batched UDP system calls: one recvmmsg or sendmmsg moves a burst of datagrams where a call a datagram would
// cost a system call each, which is what bounds a busy socket.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include <boost/system/error_code.hpp>

#include "core/net/datagram_conn.hpp"

namespace zv::net {

// Datagrams taken from a socket in one call and handed out one at a time. One reader at a time.
class ReceiveBatch {
 public:
  ReceiveBatch();
  ~ReceiveBatch();
  ReceiveBatch(const ReceiveBatch&) = delete;
  ReceiveBatch& operator=(const ReceiveBatch&) = delete;

  bool empty() const { return next_ == count_; }
  // Takes what the socket holds without waiting; would_block when it holds nothing. Only when empty().
  boost::system::error_code fill(int fd);
  // The next datagram copied into out, cut to fit as a plain receive would cut it.
  Received take(std::span<std::uint8_t> out);

 private:
  struct Slots;
  std::unique_ptr<Slots> slots_;  // made at the first fill
  std::size_t count_ = 0;
  std::size_t next_ = 0;
};

// What one pass of send_many handed over.
struct SendProgress {
  std::size_t done = 0;               // datagrams from the front that the kernel took or refused
  boost::system::error_code refusal;  // the first refusal, if any
  bool would_block = false;           // stopped at done because the socket buffer is full
};

// Sends the datagrams to target in order, as few calls as the kernel allows, and never waits: it stops where the
// socket buffer is full, so that the caller waits for room its own way and goes on from `done`. A datagram the
// kernel refuses is skipped; a closed socket ends the pass.
SendProgress send_many(int fd, std::span<const std::span<const std::uint8_t>> datagrams, const SocketAddr& target);

// Sends parts laid end to end as one datagram to target, straight from where they lie (at most kMaxGatherParts:
// invalid_argument beyond), without waiting: would_block while the socket buffer is full. The byte count sent, or
// the refusal.
std::expected<std::size_t, boost::system::error_code> send_gathered(
    int fd, std::span<const std::span<const std::uint8_t>> parts, const SocketAddr& target);

}  // namespace zv::net
