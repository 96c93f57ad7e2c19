#pragma once
// The datagram path a peer connection runs DTLS over: today an in-memory pair, later the ICE
// agent's selected pair. The peer connection sees only this interface, so a change of pair
// underneath it needs no new handshake.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>

namespace zv::rtc {

class DatagramTransport {
 public:
  using Receiver = std::function<void(std::span<const std::uint8_t>)>;
  virtual ~DatagramTransport() = default;
  // Sends one datagram, best effort (it may be lost); callable from any thread.
  virtual void send(std::span<const std::uint8_t> datagram) = 0;
  // Installs the function that receives each arriving datagram, called on ex (a serial executor)
  // one datagram at a time and never while the transport holds a lock; the span lives for the call.
  // An empty function detaches; called on the previous receiver's executor, no call to that
  // receiver follows.
  virtual void set_receiver(Receiver receiver, boost::asio::any_io_executor ex) = 0;
  // Completes once what send() was given before has been handed to the network (at once for a path that sends as
  // it is called). Cancellable.
  virtual boost::asio::awaitable<void> flush() = 0;
};

// The path with outgoing datagrams for which drop returns true left out (tests that need loss).
std::shared_ptr<DatagramTransport> drop_outgoing(std::shared_ptr<DatagramTransport> path,
                                                 std::function<bool(std::span<const std::uint8_t>)> drop);

// Two connected endpoints in memory: what one sends, the other's receiver gets, in order. What
// arrives while no receiver is installed is lost.
std::pair<std::shared_ptr<DatagramTransport>, std::shared_ptr<DatagramTransport>> make_memory_datagram_pair();

}  // namespace zv::rtc
