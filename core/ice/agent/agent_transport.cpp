#include "core/ice/agent/agent_transport.hpp"

#include <algorithm>
#include <utility>

#include "core/ice/agent/agent_internal.hpp"
#include "core/ice/candidate/candidate_socket.hpp"
#include "core/stun/message.hpp"

namespace zv::ice {

namespace {

std::unexpected<net::IoError> io_failure(net::IoErrorKind kind, std::string text) {
  return std::unexpected(net::IoError{kind, std::move(text)});
}

std::unexpected<net::IoError> other(std::string text) { return io_failure(net::IoErrorKind::Other, std::move(text)); }

}  // namespace

AgentConn::AgentConn(std::weak_ptr<AgentInternal> agent) : agent_(std::move(agent)) {}

boost::asio::awaitable<net::IoResult<void>> AgentConn::connect(net::SocketAddr) { co_return other("Not applicable"); }

boost::asio::awaitable<net::IoResult<std::size_t>> AgentConn::recv(std::span<std::uint8_t> buffer) {
  if (done_.load()) co_return other("Conn is closed");
  auto n = co_await buffer_.read(buffer);
  if (n) bytes_received_ += *n;
  co_return n;
}

boost::asio::awaitable<net::IoResult<net::Received>> AgentConn::recv_from(std::span<std::uint8_t> buffer) {
  const auto from = remote_addr();
  if (!from) co_return other("Not applicable");
  auto n = co_await recv(buffer);
  if (!n) co_return std::unexpected(n.error());
  co_return net::Received{*n, *from};
}

net::IoResult<std::pair<std::shared_ptr<AgentInternal>, CandidatePairPtr>> AgentConn::sending_pair(
    bool stun_shaped) const {
  if (done_.load()) return other("Conn is closed");
  if (stun_shaped) return other("ErrIceWriteStunMessage");
  auto agent = agent_.lock();
  if (!agent) return other("Conn is closed");
  CandidatePairPtr pair = agent->selected_pair();
  if (!pair) pair = agent->best_available_pair();
  // Reporting success for a payload that went nowhere would hide a dead connection from the layer above.
  if (!pair) return other(Error(ErrorKind::ErrNoCandidatePairs).text());
  return std::pair{std::move(agent), std::move(pair)};
}

boost::asio::awaitable<net::IoResult<std::size_t>> AgentConn::send(std::span<const std::uint8_t> bytes) {
  auto route = sending_pair(stun::is_message(bytes));
  if (!route) co_return std::unexpected(route.error());
  const auto& [agent, pair] = *route;
  auto sent = co_await write_to(*pair->local, bytes, *pair->remote);
  if (!sent) co_return other(sent.error().text);
  agent->note_sent(*pair->local);
  bytes_sent_ += bytes.size();
  co_return *sent;
}

boost::asio::awaitable<net::IoResult<void>> AgentConn::send_batch(
    std::span<const std::span<const std::uint8_t>> datagrams) {
  const bool stun_shaped = std::ranges::any_of(datagrams, [](const auto& d) { return stun::is_message(d); });
  auto route = sending_pair(stun_shaped);
  if (!route) co_return std::unexpected(route.error());
  const auto& [agent, pair] = *route;
  auto sent = co_await write_batch_to(*pair->local, datagrams, *pair->remote);
  if (!sent) co_return other(sent.error().text);
  agent->note_sent(*pair->local);
  std::size_t total = 0;
  for (const auto& d : datagrams) total += d.size();
  bytes_sent_ += total;
  co_return net::IoResult<void>{};
}

boost::asio::awaitable<net::IoResult<std::size_t>> AgentConn::send_to(std::span<const std::uint8_t>, net::SocketAddr) {
  co_return other("Not applicable");
}

net::IoResult<net::SocketAddr> AgentConn::local_addr() const {
  auto agent = agent_.lock();
  auto pair = agent ? agent->selected_pair() : nullptr;
  if (!pair) return io_failure(net::IoErrorKind::Other, "Addr Not Available");
  return pair->local->addr();
}

std::optional<net::SocketAddr> AgentConn::remote_addr() const {
  auto agent = agent_.lock();
  auto pair = agent ? agent->selected_pair() : nullptr;
  if (!pair) return std::nullopt;
  return pair->remote->addr();
}

boost::asio::awaitable<net::IoResult<void>> AgentConn::close() { co_return net::IoResult<void>{}; }

void AgentConn::close_by_agent() {
  buffer_.close();
  done_.store(true);
}

}  // namespace zv::ice
