#pragma once
// A one-shot channel: one value, sent at most once, received at most once. The receiver sees nullopt when the
// sender went without sending; the send fails when the receiver is gone.
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/runtime/channel.hpp"

namespace zv::runtime {

template <class T>
class OneshotReceiver;

template <class T>
class OneshotSender {
 public:
  // Sends value and uses the sender up; false (the value dropped) when the receiver is gone or the sender was
  // used already.
  bool send(T value) {
    if (!inner_) return false;
    BoundedSender<T> inner = std::move(*inner_);
    inner_.reset();
    return inner.try_send(std::move(value)) == SendResult::sent;
  }
  // True when the receiver is gone or the sender was used.
  bool is_closed() const { return !inner_ || inner_->is_closed(); }

 private:
  template <class U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot();
  explicit OneshotSender(BoundedSender<T> inner) : inner_(std::move(inner)) {}
  std::optional<BoundedSender<T>> inner_;
};

template <class T>
class OneshotReceiver {
 public:
  // The value, or nullopt when the sender went without sending (or the value was received already).
  boost::asio::awaitable<std::optional<T>> recv() { return inner_.recv(); }
  // Completes when recv() would not wait; takes nothing (for races with awaitable operators).
  boost::asio::awaitable<bool> ready() { return inner_.ready(); }
  std::optional<T> try_recv() { return inner_.try_recv(); }

 private:
  template <class U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot();
  explicit OneshotReceiver(Receiver<T> inner) : inner_(std::move(inner)) {}
  Receiver<T> inner_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto [tx, rx] = bounded_channel<T>(1);
  return {OneshotSender<T>(std::move(tx)), OneshotReceiver<T>(std::move(rx))};
}

}  // namespace zv::runtime
