#include "core/ice/agent/packet_buffer.hpp"

#include <algorithm>
#include <optional>

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace zv::ice {

using namespace boost::asio::experimental::awaitable_operators;

namespace {

constexpr std::size_t kLengthPrefix = 2;
constexpr std::size_t kMaxPacket = 65536;

std::unexpected<turn::IoError> io_failure(const char* text) {
  return std::unexpected(turn::IoError{turn::IoErrorKind::Other, text});
}

}  // namespace

PacketBuffer::PacketBuffer(std::size_t limit) : limit_(limit) {}

turn::IoResult<void> PacketBuffer::write(std::span<const std::uint8_t> datagram) {
  if (datagram.size() >= kMaxPacket) return io_failure("packet too big");
  {
    std::lock_guard lock(mutex_);
    if (closed_.is_closed()) return io_failure("buffer: closed");
    const std::size_t cost = datagram.size() + kLengthPrefix;
    if (stored_ + cost > limit_) return io_failure("buffer: full");
    packets_.emplace_back(datagram.begin(), datagram.end());
    stored_ += cost;
  }
  readable_.notify_one();
  return {};
}

boost::asio::awaitable<turn::IoResult<std::size_t>> PacketBuffer::read(std::span<std::uint8_t> out) {
  for (;;) {
    std::optional<std::vector<std::uint8_t>> packet;
    bool more = false;
    {
      std::lock_guard lock(mutex_);
      if (!packets_.empty()) {
        packet = std::move(packets_.front());
        packets_.pop_front();
        stored_ -= packet->size() + kLengthPrefix;
        more = !packets_.empty();
      } else if (closed_.is_closed()) {
        co_return io_failure("buffer: closed");
      }
    }
    if (packet) {
      // Permits do not add up: pass the wake-up on to the next reader while datagrams remain.
      if (more) readable_.notify_one();
      const std::size_t n = std::min(packet->size(), out.size());
      std::copy_n(packet->begin(), n, out.begin());
      if (n < packet->size()) co_return io_failure("buffer: short");
      co_return n;
    }
    co_await (readable_.wait() || closed_.wait());
  }
}

void PacketBuffer::close() {
  std::lock_guard lock(mutex_);
  closed_.close();
}

}  // namespace zv::ice
