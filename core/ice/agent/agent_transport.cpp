#include "core/ice/agent/agent_transport.hpp"

#include "core/ice/agent/agent_internal.hpp"
#include "core/stun/message.hpp"

namespace zv::ice {

namespace {

std::unexpected<turn::IoError> io_failure(turn::IoErrorKind kind, std::string text) {
  return std::unexpected(turn::IoError{kind, std::move(text)});
}

std::unexpected<turn::IoError> other(std::string text) { return io_failure(turn::IoErrorKind::Other, std::move(text)); }

}  // namespace

AgentConn::AgentConn(std::weak_ptr<AgentInternal> agent) : agent_(std::move(agent)) {}

boost::asio::awaitable<turn::IoResult<void>> AgentConn::connect(turn::SocketAddr) { co_return other("Not applicable"); }

boost::asio::awaitable<turn::IoResult<std::size_t>> AgentConn::recv(std::span<std::uint8_t> buffer) {
  if (done_.load()) co_return other("Conn is closed");
  auto n = co_await buffer_.read(buffer);
  if (n) bytes_received_ += *n;
  co_return n;
}

boost::asio::awaitable<turn::IoResult<turn::Received>> AgentConn::recv_from(std::span<std::uint8_t> buffer) {
  const auto from = remote_addr();
  if (!from) co_return other("Not applicable");
  auto n = co_await recv(buffer);
  if (!n) co_return std::unexpected(n.error());
  co_return turn::Received{*n, *from};
}

boost::asio::awaitable<turn::IoResult<std::size_t>> AgentConn::send(std::span<const std::uint8_t> bytes) {
  if (done_.load()) co_return other("Conn is closed");
  if (stun::is_message(bytes)) co_return other("ErrIceWriteStunMessage");
  auto agent = agent_.lock();
  if (!agent) co_return other("Conn is closed");
  CandidatePairPtr pair = agent->selected_pair();
  if (!pair) pair = agent->best_available_pair();
  // Reporting success for a payload that went nowhere would hide a dead connection from the layer above.
  if (!pair) co_return other(Error(ErrorKind::ErrNoCandidatePairs).text());
  auto sent = co_await pair->local->write_to(bytes, *pair->remote);
  if (!sent) co_return other(sent.error().text);
  agent->note_sent(*pair->local);
  bytes_sent_ += bytes.size();
  co_return *sent;
}

boost::asio::awaitable<turn::IoResult<std::size_t>> AgentConn::send_to(std::span<const std::uint8_t>,
                                                                        turn::SocketAddr) {
  co_return other("Not applicable");
}

turn::IoResult<turn::SocketAddr> AgentConn::local_addr() const {
  auto agent = agent_.lock();
  auto pair = agent ? agent->selected_pair() : nullptr;
  if (!pair) return io_failure(turn::IoErrorKind::Other, "Addr Not Available");
  return pair->local->addr();
}

std::optional<turn::SocketAddr> AgentConn::remote_addr() const {
  auto agent = agent_.lock();
  auto pair = agent ? agent->selected_pair() : nullptr;
  if (!pair) return std::nullopt;
  return pair->remote->addr();
}

boost::asio::awaitable<turn::IoResult<void>> AgentConn::close() { co_return turn::IoResult<void>{}; }

void AgentConn::close_by_agent() {
  buffer_.close();
  done_.store(true);
}

}  // namespace zv::ice
