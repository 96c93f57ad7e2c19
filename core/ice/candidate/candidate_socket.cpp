#include "core/ice/candidate/candidate_socket.hpp"

#include <optional>

namespace zv::ice {
namespace {

// Why `local` cannot send now: it has no socket, or its socket is closed.
std::optional<net::IoError> why_unable_to_send(const Candidate& local) {
  const auto& socket = local.socket();
  if (!socket || !socket->conn()) return net::IoError{net::IoErrorKind::Other, "no connection"};
  if (socket->is_closed()) return net::IoError{net::IoErrorKind::Other, "candidate closed"};
  return std::nullopt;
}

}  // namespace

boost::asio::awaitable<void> CandidateSocket::close() {
  if (closing_.exchange(true)) co_return;
  closed_.close();
  // A running receive loop closes the socket on its own strand once it sees the signal, so that the socket is
  // never closed under a pending receive on another thread.
  if (conn_ && !receiving_.load()) (void)co_await conn_->close();
}

boost::asio::awaitable<net::IoResult<std::size_t>> write_to(Candidate& local, std::span<const std::uint8_t> bytes,
                                                            const Candidate& destination) {
  if (auto unusable = why_unable_to_send(local)) co_return std::unexpected(*unusable);
  auto sent = co_await local.socket()->conn()->send_to(bytes, destination.addr());
  if (sent) local.seen(true);
  co_return sent;
}

boost::asio::awaitable<net::IoResult<void>> write_batch_to(Candidate& local,
                                                           std::span<const std::span<const std::uint8_t>> datagrams,
                                                           const Candidate& destination) {
  if (auto unusable = why_unable_to_send(local)) co_return std::unexpected(*unusable);
  auto sent = co_await local.socket()->conn()->send_batch_to(datagrams, destination.addr());
  if (sent) local.seen(true);
  co_return sent;
}

boost::asio::awaitable<void> close_socket(const Candidate& candidate) {
  if (const auto& socket = candidate.socket()) co_await socket->close();
}

}  // namespace zv::ice
