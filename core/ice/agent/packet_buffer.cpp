#include "core/ice/agent/packet_buffer.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace zv::ice {

namespace {

constexpr std::size_t kLengthPrefix = 2;
constexpr std::size_t kMaxPacket = 65536;
constexpr std::size_t kMaxSpare = 64;

std::unexpected<net::IoError> io_failure(const char* text) {
  return std::unexpected(net::IoError{net::IoErrorKind::Other, text});
}

}  // namespace

PacketBuffer::PacketBuffer(std::size_t limit) : limit_(limit) {}

net::IoResult<void> PacketBuffer::write(std::span<const std::uint8_t> datagram) {
  if (datagram.size() >= kMaxPacket) return io_failure("packet too big");
  {
    std::lock_guard lock(mutex_);
    if (closed_) return io_failure("buffer: closed");
    const std::size_t cost = datagram.size() + kLengthPrefix;
    if (stored_ + cost > limit_) return io_failure("buffer: full");
    std::vector<std::uint8_t> packet;
    if (!spare_.empty()) {
      packet = std::move(spare_.back());
      spare_.pop_back();
    }
    packet.assign(datagram.begin(), datagram.end());
    packets_.push_back(std::move(packet));
    stored_ += cost;
  }
  readable_.notify_one();
  return {};
}

boost::asio::awaitable<void> PacketBuffer::wait_for_room(std::size_t size) {
  const std::size_t cost = size + kLengthPrefix;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || stored_ + cost <= limit_) break;
      writer_waits_ = true;
    }
    co_await room_.wait();
  }
  // Another writer may be waiting for the same read.
  room_.notify_one();
}

boost::asio::awaitable<net::IoResult<std::size_t>> PacketBuffer::read(std::span<std::uint8_t> out) {
  for (;;) {
    std::optional<net::IoResult<std::size_t>> outcome;
    bool pass_on = false;
    bool wake_writer = false;
    {
      std::lock_guard lock(mutex_);
      if (!packets_.empty()) {
        std::vector<std::uint8_t> packet = std::move(packets_.front());
        packets_.pop_front();
        stored_ -= packet.size() + kLengthPrefix;
        const std::size_t n = std::min(packet.size(), out.size());
        std::copy_n(packet.begin(), n, out.begin());
        outcome = n < packet.size() ? net::IoResult<std::size_t>(io_failure("buffer: short")) : n;
        if (spare_.size() < kMaxSpare) spare_.push_back(std::move(packet));
        pass_on = !packets_.empty();
        wake_writer = std::exchange(writer_waits_, false);
      } else if (closed_) {
        outcome = io_failure("buffer: closed");
        pass_on = true;  // the next waiting reader learns of the close too
      }
    }
    // Permits do not add up: pass the wake-up on while datagrams remain or once closed.
    if (pass_on) readable_.notify_one();
    if (wake_writer) room_.notify_one();
    if (outcome) co_return std::move(*outcome);
    co_await readable_.wait();
  }
}

void PacketBuffer::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  readable_.notify_one();
  room_.notify_one();
}

}  // namespace zv::ice
