#pragma once
// A data channel of a peer connection (RFC 8831): a labelled, optionally unordered and partially
// reliable message stream on one SCTP stream pair, announced in band with DCEP.
//
// Every method is safe from any thread. Events run on the peer connection's executor, one at a
// time and in order, never under a lock of this module; a handler may call back into the channel
// or the connection.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/rtc/dcep.hpp"
#include "core/runtime/error.hpp"

namespace zv::rtc {

// Largest message a channel of ours accepts, as our descriptions announce it.
inline constexpr std::size_t kMaxMessageSize = 256 * 1024;

struct DataChannelInit {
  bool ordered = true;
  std::optional<std::uint16_t> max_retransmits;
  std::optional<std::uint16_t> max_packet_life_time_ms;
  std::string protocol;
};

enum class DataChannelState { Connecting, Open, Closing, Closed };

struct DataChannelMessage {
  std::vector<std::uint8_t> data;
  bool binary = true;
};

class DataChannel;

namespace detail {
// What a channel needs of the connection it belongs to; implemented by the peer connection.
class ChannelOwner {
 public:
  virtual ~ChannelOwner() = default;
  virtual void submit(std::shared_ptr<DataChannel> channel, DataChannelMessage message) = 0;
  virtual void request_close(std::shared_ptr<DataChannel> channel) = 0;
};
}  // namespace detail

class DataChannel : public std::enable_shared_from_this<DataChannel> {
 public:
  DataChannel(std::string label, dcep::Reliability reliability, std::string protocol,
              std::weak_ptr<detail::ChannelOwner> owner);

  const std::string& label() const { return label_; }
  const std::string& protocol() const { return protocol_; }
  bool ordered() const { return reliability_.ordered; }
  std::optional<std::uint16_t> max_retransmits() const { return reliability_.max_retransmits; }
  std::optional<std::uint16_t> max_packet_life_time_ms() const { return reliability_.max_packet_life_time_ms; }
  // The SCTP stream, once the connection's DTLS role has fixed it.
  std::optional<std::uint16_t> id() const;
  DataChannelState ready_state() const { return state_.load(); }

  // Bytes accepted by send() and not yet handed to SCTP.
  std::uint64_t buffered_amount() const { return buffered_.load(); }
  std::uint64_t buffered_amount_low_threshold() const { return low_threshold_.load(); }
  // on_buffered_amount_low fires when the buffered amount falls from above to at or below it.
  void set_buffered_amount_low_threshold(std::uint64_t bytes) { low_threshold_.store(bytes); }

  // Queues one message; fails unless the channel is open or when the message exceeds what the
  // peer accepts.
  Status send(std::span<const std::uint8_t> bytes);
  Status send_text(std::string_view text);
  // Flushes what is queued, then closes both directions; idempotent.
  void close();

  void on_open(std::function<void()> handler);
  void on_message(std::function<void(DataChannelMessage)> handler);
  void on_buffered_amount_low(std::function<void()> handler);
  void on_close(std::function<void()> handler);

  // The rest is for the owning connection, on its executor.
  dcep::Reliability reliability() const { return reliability_; }
  void set_id(std::uint16_t id) { id_.store(id); }
  void set_state(DataChannelState state) { state_.store(state); }
  void set_max_message_size(std::size_t bytes) { max_message_size_.store(bytes); }
  // Returns true when the amount crossed the low threshold downwards.
  bool release_buffered(std::uint64_t bytes);
  void fire_open();
  void fire_message(DataChannelMessage message);
  void fire_buffered_amount_low();
  void fire_close();

 private:
  Status submit(DataChannelMessage message);

  const std::string label_;
  const dcep::Reliability reliability_;
  const std::string protocol_;
  const std::weak_ptr<detail::ChannelOwner> owner_;
  std::atomic<std::int32_t> id_{-1};
  std::atomic<DataChannelState> state_{DataChannelState::Connecting};
  std::atomic<std::uint64_t> buffered_{0};
  std::atomic<std::uint64_t> low_threshold_{0};
  std::atomic<std::size_t> max_message_size_{65536};

  mutable std::mutex handlers_mutex_;
  std::function<void()> on_open_;
  std::function<void(DataChannelMessage)> on_message_;
  std::function<void()> on_low_;
  std::function<void()> on_close_;
};

}  // namespace zv::rtc
