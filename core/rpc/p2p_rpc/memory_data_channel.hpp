#pragma once
// An in-memory data channel for tests: two ends connected to each other. A message sent on one end is
// delivered to the other end's handler at once, on the sender's thread, unless the test holds delivery
// back. The state and the buffered amount are set by the test.
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "core/rpc/p2p_rpc/data_channel.hpp"

namespace zv::p2p_rpc {

class MemoryDataChannel final : public DataChannel {
 public:
  // Two open ends of one channel.
  static std::pair<std::shared_ptr<MemoryDataChannel>, std::shared_ptr<MemoryDataChannel>> pair(std::string label);

  std::string label() const override { return label_; }
  DataChannelState state() const override { return state_.load(); }
  std::uint64_t buffered_amount() const override { return buffered_.load(); }
  Status send(std::span<const std::uint8_t> message) override;
  void on_message(MessageHandler handler) override;

  void set_state(DataChannelState state) { state_.store(state); }
  void set_buffered_amount(std::uint64_t amount) { buffered_.store(amount); }
  // The next send fails with `error` instead of delivering.
  void fail_next_send(std::string error);
  // Delivers `message` to this end's handler as if the peer had sent it.
  void deliver(std::vector<std::uint8_t> message);
  // Messages sent from this end so far.
  std::size_t sent_count() const { return sent_.load(); }
  // Called with each message sent from this end, before it is delivered: for tests that count the buffered
  // amount as they go.
  void on_send(std::function<void(std::span<const std::uint8_t>)> observer);

 private:
  explicit MemoryDataChannel(std::string label) : label_(std::move(label)) {}

  std::string label_;
  std::atomic<DataChannelState> state_{DataChannelState::Open};
  std::atomic<std::uint64_t> buffered_{0};
  std::atomic<std::size_t> sent_{0};
  std::weak_ptr<MemoryDataChannel> peer_;
  mutable std::mutex mutex_;
  MessageHandler handler_;
  std::function<void(std::span<const std::uint8_t>)> observer_;
  std::string next_error_;
};

}  // namespace zv::p2p_rpc
