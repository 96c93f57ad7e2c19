#include "core/net/udp_batch.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/udp.hpp>

namespace zv::net {
namespace {

using boost::asio::ip::udp;

constexpr std::size_t kSlots = 16;
constexpr std::size_t kSendChunk = 64;
// Larger than any UDP payload, so that no datagram is cut before it reaches the caller's buffer. Left
// uninitialised: a slot's pages become resident only as far as datagrams fill them.
constexpr std::size_t kSlotSize = 65536;

boost::system::error_code last_error() { return {errno, boost::system::system_category()}; }

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

struct ReceiveBatch::Slots {
  std::unique_ptr<std::uint8_t[]> bytes{new std::uint8_t[kSlots * kSlotSize]};
  mmsghdr headers[kSlots]{};
  iovec iov[kSlots]{};
  sockaddr_storage names[kSlots]{};

  Slots() {
    for (std::size_t i = 0; i < kSlots; ++i) {
      iov[i] = {bytes.get() + i * kSlotSize, kSlotSize};
      headers[i].msg_hdr.msg_name = &names[i];
      headers[i].msg_hdr.msg_iov = &iov[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
  }
};

ReceiveBatch::ReceiveBatch() = default;
ReceiveBatch::~ReceiveBatch() = default;

boost::system::error_code ReceiveBatch::fill(int fd) {
  if (!slots_) slots_ = std::make_unique<Slots>();
  // The kernel writes back each source's length; the rest of a header stays as set up.
  for (auto& header : slots_->headers) header.msg_hdr.msg_namelen = sizeof(sockaddr_storage);
  const int n = ::recvmmsg(fd, slots_->headers, kSlots, MSG_DONTWAIT, nullptr);
  if (n < 0) return would_block(errno) ? boost::asio::error::would_block : last_error();
  count_ = static_cast<std::size_t>(n);
  next_ = 0;
  return {};
}

Received ReceiveBatch::take(std::span<std::uint8_t> out) {
  const std::size_t i = next_++;
  const std::size_t n = std::min<std::size_t>(slots_->headers[i].msg_len, out.size());
  std::memcpy(out.data(), slots_->bytes.get() + i * kSlotSize, n);
  udp::endpoint from;
  const std::size_t name_size = std::min<std::size_t>(slots_->headers[i].msg_hdr.msg_namelen, from.capacity());
  std::memcpy(from.data(), &slots_->names[i], name_size);
  from.resize(name_size);
  return Received{n, SocketAddr{from.address(), from.port()}};
}

SendProgress send_many(int fd, std::span<const std::span<const std::uint8_t>> datagrams, const SocketAddr& target) {
  const udp::endpoint to(target.ip, target.port);
  mmsghdr headers[kSendChunk];
  iovec iov[kSendChunk];
  SendProgress progress;
  while (progress.done < datagrams.size()) {
    const std::size_t count = std::min(kSendChunk, datagrams.size() - progress.done);
    for (std::size_t i = 0; i < count; ++i) {
      const auto& d = datagrams[progress.done + i];
      iov[i] = {const_cast<std::uint8_t*>(d.data()), d.size()};
      headers[i] = {};
      headers[i].msg_hdr.msg_name = const_cast<sockaddr*>(to.data());
      headers[i].msg_hdr.msg_namelen = static_cast<socklen_t>(to.size());
      headers[i].msg_hdr.msg_iov = &iov[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = ::sendmmsg(fd, headers, static_cast<unsigned>(count), MSG_DONTWAIT);
    if (n >= 0) {
      progress.done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (would_block(errno)) {
      progress.would_block = true;
      break;
    }
    // The kernel refused the first of the chunk (too big, no route, closed socket): skip it, as a send a
    // datagram would have.
    if (!progress.refusal) progress.refusal = last_error();
    if (errno == EBADF) break;
    ++progress.done;
  }
  return progress;
}

std::expected<std::size_t, boost::system::error_code> send_gathered(
    int fd, std::span<const std::span<const std::uint8_t>> parts, const SocketAddr& target) {
  if (parts.size() > kMaxGatherParts) {
    return std::unexpected(boost::system::errc::make_error_code(boost::system::errc::invalid_argument));
  }
  const udp::endpoint to(target.ip, target.port);
  iovec iov[kMaxGatherParts];
  for (std::size_t i = 0; i < parts.size(); ++i) iov[i] = {const_cast<std::uint8_t*>(parts[i].data()), parts[i].size()};
  msghdr header{};
  header.msg_name = const_cast<sockaddr*>(to.data());
  header.msg_namelen = static_cast<socklen_t>(to.size());
  header.msg_iov = iov;
  header.msg_iovlen = parts.size();
  for (;;) {
    const ssize_t n = ::sendmsg(fd, &header, MSG_DONTWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (would_block(errno)) return std::unexpected(boost::asio::error::would_block);
    return std::unexpected(last_error());
  }
}

}  // namespace zv::net
