#pragma once
// What the peer RPC transport needs of a WebRTC data channel. The WebRTC layer implements it for its SCTP
// channels; MemoryDataChannel (memory_data_channel.hpp) is an in-memory pair for tests.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/runtime/error.hpp"

namespace zv::p2p_rpc {

enum class DataChannelState { Connecting, Open, Closing, Closed };

class DataChannel {
 public:
  using MessageHandler = std::function<void(std::vector<std::uint8_t>)>;

  virtual ~DataChannel() = default;

  virtual std::string label() const = 0;
  virtual DataChannelState state() const = 0;
  // Bytes handed to send() that have not gone out yet; 0 while the association is not available.
  virtual std::uint64_t buffered_amount() const = 0;
  // Queues one binary message; fails with the stack's error text.
  virtual Status send(std::span<const std::uint8_t> message) = 0;
  // Every received message, text and binary alike, in arrival order; replaces an earlier handler.
  virtual void on_message(MessageHandler handler) = 0;
};

}  // namespace zv::p2p_rpc
