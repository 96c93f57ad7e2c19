#pragma once
// The data channels of one peer connection over its SCTP association: the stream of each, its announcement with
// DCEP, the queue of what it has to send, and the stream resets that close it. Lives on the connection's strand.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/rtc/data_channel.hpp"
#include "core/rtc/sctp_transport.hpp"
#include "core/runtime/error.hpp"

namespace zv::rtc {

class ChannelTable {
 public:
  // Hands an event to the connection's handlers after the current step, in the order the table raised it.
  using Emit = std::function<void(std::function<void()>)>;

  // on_remote_channel receives each channel the peer opens, as an event.
  ChannelTable(Emit emit, std::function<void(std::shared_ptr<DataChannel>)> on_remote_channel);

  // A channel made here; it is announced once the association is up.
  void add(std::shared_ptr<DataChannel> channel);
  // The association is up: channels get streams of our parity (even for the DTLS client) and are announced.
  void start(SctpTransport* sctp, bool dtls_client, std::size_t remote_max_message_size,
             std::weak_ptr<detail::ChannelOwner> owner);
  bool started() const { return sctp_ != nullptr; }

  void submit(const std::shared_ptr<DataChannel>& channel, DataChannelMessage message);
  void request_close(const std::shared_ptr<DataChannel>& channel);

  // A message from the association; a protocol violation of the peer is the error.
  Status on_message(std::uint16_t stream, std::uint32_t ppid, std::vector<std::uint8_t> message);
  void on_incoming_reset(std::uint16_t stream);
  // Sends what the queues hold until the association's buffer is full.
  void drain();
  // Every channel closes; the table forgets the association.
  void close_all();

 private:
  struct Outgoing {
    std::uint32_t ppid;
    std::vector<std::uint8_t> bytes;
    bool control;
    std::size_t counted;  // bytes of the channel's buffered amount
  };
  struct Slot {
    std::shared_ptr<DataChannel> channel;
    std::deque<Outgoing> queue;
    bool acked = false;  // until the peer acknowledges the OPEN, messages go ordered
    bool close_pending = false;
    bool reset_sent = false;
  };

  Status on_dcep(std::uint16_t stream, std::span<const std::uint8_t> bytes);
  void announce(Slot& slot);
  void maybe_reset(Slot& slot);
  std::shared_ptr<Slot> slot_of(const DataChannel& channel) const;
  std::shared_ptr<Slot> slot_of_stream(std::uint16_t stream) const;
  void remove(const DataChannel& channel);
  void close_channel(const std::shared_ptr<DataChannel>& channel);

  const Emit emit_;
  const std::function<void(std::shared_ptr<DataChannel>)> on_remote_channel_;
  SctpTransport* sctp_ = nullptr;
  bool dtls_client_ = true;
  std::size_t remote_max_message_size_ = 0;
  std::weak_ptr<detail::ChannelOwner> owner_;
  bool closed_ = false;
  std::uint16_t next_stream_ = 0;
  std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace zv::rtc
