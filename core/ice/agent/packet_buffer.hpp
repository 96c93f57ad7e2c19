#pragma once
// A first-in first-out queue of whole datagrams with a limit on the bytes it holds: the inbound side of the
// agent's connection, between the candidates' receive loops and the reader above the agent.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/net/datagram_conn.hpp"
#include "core/runtime/notify.hpp"

namespace zv::ice {

class PacketBuffer {
 public:
  // Each stored datagram counts its length plus 2 bytes toward `limit`.
  explicit PacketBuffer(std::size_t limit);

  // Stores a copy of `datagram`. Fails with "packet too big" (65536 bytes or more), "buffer: closed", or
  // "buffer: full" when the stored total would exceed the limit; a refused datagram is dropped.
  net::IoResult<void> write(std::span<const std::uint8_t> datagram);

  // Waits until a datagram of `size` bytes fits (a read made room) or the buffer is closed; a writer refused with
  // "buffer: full" waits here instead of dropping what it has read, so that a reader that falls behind slows the
  // socket's reader down. One wake-up a read: waiters take turns.
  boost::asio::awaitable<void> wait_for_room(std::size_t size);

  // Takes the oldest datagram into `out`, waiting for one. A datagram longer than `out` is cut to fit and the
  // read fails with "buffer: short". With nothing stored, a closed buffer fails with "buffer: closed".
  boost::asio::awaitable<net::IoResult<std::size_t>> read(std::span<std::uint8_t> out);

  // Refuses later writes and wakes every waiting reader; what is stored can still be read.
  void close();

 private:
  const std::size_t limit_;
  std::mutex mutex_;
  std::deque<std::vector<std::uint8_t>> packets_;
  // Buffers of datagrams already read, reused by later writes so that a steady stream allocates nothing.
  std::vector<std::vector<std::uint8_t>> spare_;
  std::size_t stored_ = 0;
  bool closed_ = false;
  bool writer_waits_ = false;  // a writer wants room: the next read wakes it
  // Also woken by close(), so that a waiting reader needs no second wait beside it.
  runtime::Notify readable_;
  runtime::Notify room_;
};

}  // namespace zv::ice
