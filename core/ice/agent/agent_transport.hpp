#pragma once
// The agent's datagram connection: what the layers above the agent read from and write to once two agents have
// found a working candidate pair. Writes go over the selected pair (or, before one is selected, the best pair
// still usable); reads return what arrived from valid remote candidates. STUN never passes through it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/ice/agent/packet_buffer.hpp"
#include "core/ice/candidate/candidate_pair.hpp"
#include "core/net/datagram_conn.hpp"

namespace zv::ice {

class AgentInternal;

// The bytes an agent's connection holds for a reader that does not keep up; beyond it datagrams are dropped.
inline constexpr std::size_t kAgentConnBufferLimit = 1'000'000;

class AgentConn final : public net::DatagramConn {
 public:
  // Created by the agent, which owns it; the connection refers back to the agent weakly.
  explicit AgentConn(std::weak_ptr<AgentInternal> agent);

  // Always "Not applicable".
  boost::asio::awaitable<net::IoResult<void>> connect(net::SocketAddr addr) override;
  // The next inbound datagram: "Conn is closed" once the agent closed; "buffer: short" when `buffer` is smaller
  // than the datagram (its tail is lost); "buffer: closed" when the agent closes while waiting.
  boost::asio::awaitable<net::IoResult<std::size_t>> recv(std::span<std::uint8_t> buffer) override;
  // recv() with the selected pair's remote address as read before waiting; "Not applicable" without a pair.
  boost::asio::awaitable<net::IoResult<net::Received>> recv_from(std::span<std::uint8_t> buffer) override;
  // Writes one datagram over the selected pair, else the best pair that has not failed. Fails with "Conn is
  // closed" after close, "ErrIceWriteStunMessage" for a STUN-shaped payload, "no candidate pairs available" when
  // there is no usable pair (nothing is sent then), or the socket's failure; only a sent payload is counted.
  boost::asio::awaitable<net::IoResult<std::size_t>> send(std::span<const std::uint8_t> bytes) override;
  // send() for a burst, handed to the pair's socket together and counted only when all of it went; fails as
  // send() does (nothing is sent when any datagram is STUN-shaped).
  boost::asio::awaitable<net::IoResult<void>> send_batch(std::span<const std::span<const std::uint8_t>> datagrams);
  // Always "Not applicable": the agent chooses the destination.
  boost::asio::awaitable<net::IoResult<std::size_t>> send_to(std::span<const std::uint8_t> bytes,
                                                             net::SocketAddr target) override;
  // The selected pair's local address; "Addr Not Available" without one.
  net::IoResult<net::SocketAddr> local_addr() const override;
  // The selected pair's remote address, if a pair is selected.
  std::optional<net::SocketAddr> remote_addr() const override;
  // Changes nothing: the connection ends with its agent.
  boost::asio::awaitable<net::IoResult<void>> close() override;

  std::uint64_t bytes_sent() const { return bytes_sent_.load(); }
  std::uint64_t bytes_received() const { return bytes_received_.load(); }

  // The agent's side: inbound datagrams are written here, and the agent's close ends the connection.
  PacketBuffer& buffer() { return buffer_; }
  void close_by_agent();

 private:
  // The agent and the pair to send on, or why nothing can be sent.
  net::IoResult<std::pair<std::shared_ptr<AgentInternal>, CandidatePairPtr>> sending_pair(bool stun_shaped) const;

  const std::weak_ptr<AgentInternal> agent_;
  PacketBuffer buffer_{kAgentConnBufferLimit};
  std::atomic<std::uint64_t> bytes_sent_{0};
  std::atomic<std::uint64_t> bytes_received_{0};
  std::atomic<bool> done_{false};
};

}  // namespace zv::ice
