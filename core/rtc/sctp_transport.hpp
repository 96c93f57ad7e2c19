#pragma once
// SCTP over DTLS (RFC 8261) through usrsctp's AF_CONN interface: packets leave through the
// send_packet callback and come in through receive_packet(). usrsctp is process-global and calls
// back from inside our calls and from its timers; this transport turns every such call into a task
// on its executor, and a call for a transport that is gone is dropped. usrsctp's timers run as a
// task on the clock of a live association, for as long as one exists.
#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/runtime/clock.hpp"
#include "core/runtime/error.hpp"

namespace zv::rtc {

// Path MTU for SCTP packets: a DTLS record of this payload fits in one kDtlsMtu datagram.
inline constexpr std::uint32_t kSctpMtu = 1140;

class SctpTransport {
 public:
  // Each callback runs on the transport's executor, never inside usrsctp and never under a lock.
  // send_packet runs when a call into the transport returns (packets are sent in bursts) or as a
  // task of its own, and must not destroy the transport; every other callback is a task of its own
  // and may destroy it.
  struct Callbacks {
    std::function<void(std::span<const std::uint8_t>)> send_packet;
    std::function<void()> on_connected;
    std::function<void(std::uint16_t stream, std::uint32_t ppid, std::vector<std::uint8_t> message)> on_message;
    std::function<void(std::uint16_t stream)> on_incoming_reset;
    std::function<void()> on_writable;
    std::function<void(std::string reason)> on_failed;
    // The peer ended the association: a SHUTDOWN, or an ABORT that gives no cause but its user's.
    std::function<void()> on_closed;
  };

  struct SendParams {
    std::uint16_t stream = 0;
    std::uint32_t ppid = 0;
    bool unordered = false;
    std::optional<std::uint16_t> max_retransmits;
    std::optional<std::uint16_t> max_packet_life_time_ms;
  };
  enum class SendOutcome { Sent, WouldBlock, Failed };

  // ex must be a serial executor (a strand); every method must be called on it.
  // Incoming messages larger than max_message_size fail the association.
  static Result<std::unique_ptr<SctpTransport>> create(boost::asio::any_io_executor ex,
                                                       std::shared_ptr<runtime::Clock> clock, std::uint16_t local_port,
                                                       std::uint16_t remote_port, std::size_t max_message_size,
                                                       Callbacks callbacks);
  ~SctpTransport();
  SctpTransport(const SctpTransport&) = delete;
  SctpTransport& operator=(const SctpTransport&) = delete;

  // Starts the association (both sides connect; SCTP resolves the simultaneous open).
  Status start();
  void receive_packet(std::span<const std::uint8_t> packet);
  // WouldBlock: the send buffer is full; on_writable follows when it has room again.
  SendOutcome send(const SendParams& params, std::span<const std::uint8_t> message);
  // Resets our outgoing stream (closing a data channel).
  void reset_stream(std::uint16_t stream);
  // Ends the association with an ABORT, handed to send_packet before close returns; no callback follows.
  void close();

  struct Impl;

 private:
  explicit SctpTransport(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace zv::rtc
