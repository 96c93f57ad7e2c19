#include "core/rpc/p2p_rpc/memory_data_channel.hpp"

namespace zv::p2p_rpc {

std::pair<std::shared_ptr<MemoryDataChannel>, std::shared_ptr<MemoryDataChannel>> MemoryDataChannel::pair(
    std::string label) {
  std::shared_ptr<MemoryDataChannel> a(new MemoryDataChannel(label));
  std::shared_ptr<MemoryDataChannel> b(new MemoryDataChannel(std::move(label)));
  a->peer_ = b;
  b->peer_ = a;
  return {a, b};
}

Status MemoryDataChannel::send(std::span<const std::uint8_t> message) {
  std::function<void(std::span<const std::uint8_t>)> observer;
  {
    std::lock_guard lock(mutex_);
    if (!next_error_.empty()) return fail(std::exchange(next_error_, {}));
    observer = observer_;
  }
  if (state() != DataChannelState::Open) return fail("data channel closed");
  sent_.fetch_add(1);
  if (observer) observer(message);
  if (auto peer = peer_.lock()) peer->deliver(std::vector<std::uint8_t>(message.begin(), message.end()));
  return {};
}

void MemoryDataChannel::on_message(MessageHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void MemoryDataChannel::fail_next_send(std::string error) {
  std::lock_guard lock(mutex_);
  next_error_ = std::move(error);
}

void MemoryDataChannel::on_send(std::function<void(std::span<const std::uint8_t>)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void MemoryDataChannel::deliver(std::vector<std::uint8_t> message) {
  MessageHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (handler) handler(std::move(message));
}

}  // namespace zv::p2p_rpc
