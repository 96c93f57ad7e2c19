#pragma once
// Multi-producer, single-consumer channels, first in first out, safe across threads.
//
// Senders are counted: every copy of a sender is one more; when the last one goes, the receiver drains what is
// queued and then sees the end (nullopt). When the receiver goes (or closes), every send fails.
//
// unbounded_channel: send() never waits. bounded_channel: try_send() fails on a full queue, send() waits for
// room, send_timeout() waits for room at most a given time on a given clock.
//
// Waits are cancellable and a cancelled recv() takes nothing from the queue. To race a receive against something
// else (a timer, a tick) with Asio's awaitable operators, race ready() and then take with try_recv(): the operators
// drop the result of a branch that loses, and ready() has nothing to lose.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/runtime/clock.hpp"
#include "core/runtime/detail/waiter.hpp"

namespace zv::runtime {

enum class SendResult { sent, full, closed };

template <class T>
class Receiver;

namespace detail {

template <class T>
class ChannelState {
 public:
  explicit ChannelState(std::optional<std::size_t> capacity) : capacity_(capacity) {}

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  void drop_sender() {
    WaiterPtr<std::optional<T>> receiver;
    WaiterPtr<bool> ready;
    {
      std::lock_guard lock(mutex_);
      if (--senders_ == 0 && queue_.empty()) {
        receiver = std::exchange(receiver_, nullptr);
        ready = std::exchange(ready_, nullptr);
      }
    }
    if (receiver) receiver->resume(std::nullopt);
    if (ready) ready->resume(true);
  }

  // Queues value (moving from it) unless the channel is closed or full.
  SendResult push(T& value) {
    WaiterPtr<std::optional<T>> receiver;
    WaiterPtr<bool> ready;
    {
      std::lock_guard lock(mutex_);
      if (!open_) return SendResult::closed;
      if (capacity_ && queue_.size() >= *capacity_) return SendResult::full;
      receiver = std::exchange(receiver_, nullptr);
      if (!receiver) {
        queue_.push_back(std::move(value));
        ready = std::exchange(ready_, nullptr);
      }
    }
    if (receiver) receiver->resume(std::optional<T>(std::move(value)));
    if (ready) ready->resume(true);
    return SendResult::sent;
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return !open_;
  }

  // Closes the receiving side; queued values stay readable unless discard is set.
  void close(bool discard) {
    std::deque<T> dropped;
    std::deque<WaiterPtr<bool>> senders;
    WaiterPtr<std::optional<T>> receiver;
    WaiterPtr<bool> ready;
    {
      std::lock_guard lock(mutex_);
      open_ = false;
      if (discard) {
        discarded_ = true;
        dropped.swap(queue_);
      }
      senders = room_waiters_.take_all();
      receiver = std::exchange(receiver_, nullptr);
      ready = std::exchange(ready_, nullptr);
    }
    for (auto& s : senders) s->resume(true);
    if (receiver) receiver->resume(std::nullopt);
    if (ready) ready->resume(true);
  }

  std::optional<T> try_pop() {
    std::optional<T> value;
    WaiterPtr<bool> sender;
    {
      std::lock_guard lock(mutex_);
      value = pop_locked(sender);
    }
    if (sender) sender->resume(true);
    return value;
  }

  // Ready: a value, or nullopt for the end. Otherwise the waiter is queued.
  std::optional<std::optional<T>> pop_or_wait(WaiterPtr<std::optional<T>> waiter) {
    std::optional<T> value;
    WaiterPtr<bool> sender;
    {
      std::lock_guard lock(mutex_);
      value = pop_locked(sender);
      if (!value) {
        if (senders_ == 0 || !open_) return std::optional<std::optional<T>>(std::optional<T>());
        receiver_ = std::move(waiter);
        return std::nullopt;
      }
    }
    if (sender) sender->resume(true);
    return std::optional<std::optional<T>>(std::move(value));
  }

  // Ready when a value is queued or the end is reached. Otherwise the waiter is queued.
  std::optional<bool> readable_or_wait(WaiterPtr<bool> waiter) {
    std::lock_guard lock(mutex_);
    if (!queue_.empty() || senders_ == 0 || !open_) return true;
    ready_ = std::move(waiter);
    return std::nullopt;
  }

  // Ready when there is room (or the channel is closed). Otherwise the waiter is queued.
  std::optional<bool> room_or_wait(WaiterPtr<bool> waiter) {
    std::lock_guard lock(mutex_);
    if (!open_ || !capacity_ || queue_.size() < *capacity_) return true;
    room_waiters_.push(std::move(waiter));
    return std::nullopt;
  }

  bool withdraw(const Waiter<std::optional<T>>* waiter) {
    std::lock_guard lock(mutex_);
    if (receiver_.get() != waiter) return false;
    receiver_.reset();
    return true;
  }
  bool withdraw(const Waiter<bool>* waiter) {
    std::lock_guard lock(mutex_);
    if (ready_.get() == waiter) {
      ready_.reset();
      return true;
    }
    return room_waiters_.remove(waiter);
  }

  // A value that a cancelled recv() did not take goes back to the front.
  void give_back(std::optional<T> value) {
    if (!value) return;
    std::lock_guard lock(mutex_);
    if (!discarded_) queue_.push_front(std::move(*value));
  }
  // A room wake-up that a cancelled send did not use passes to the next waiting sender (a readiness wake-up
  // takes nothing and needs no return; passing a spare room wake-up on is harmless, senders look again).
  void give_back(bool) {
    WaiterPtr<bool> sender;
    {
      std::lock_guard lock(mutex_);
      if (!open_ || !capacity_ || queue_.size() < *capacity_) sender = room_waiters_.pop();
    }
    if (sender) sender->resume(true);
  }

 private:
  std::optional<T> pop_locked(WaiterPtr<bool>& sender) {
    if (queue_.empty()) return std::nullopt;
    std::optional<T> value(std::move(queue_.front()));
    queue_.pop_front();
    sender = room_waiters_.pop();
    return value;
  }

  mutable std::mutex mutex_;
  const std::optional<std::size_t> capacity_;
  std::deque<T> queue_;
  std::size_t senders_ = 1;
  bool open_ = true;
  bool discarded_ = false;
  WaiterPtr<std::optional<T>> receiver_;
  WaiterPtr<bool> ready_;
  WaiterQueue<bool> room_waiters_;
};

// The counting part shared by both kinds of sender.
template <class T>
class SenderBase {
 public:
  SenderBase(const SenderBase& other) : state_(other.state_) {
    if (state_) state_->add_sender();
  }
  SenderBase(SenderBase&& other) noexcept : state_(std::move(other.state_)) {}
  SenderBase& operator=(SenderBase other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~SenderBase() {
    if (state_) state_->drop_sender();
  }

  // True when the receiver is gone or closed: sends fail from now on. A moved-from sender counts as closed.
  bool is_closed() const { return !state_ || state_->closed(); }

 protected:
  explicit SenderBase(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<ChannelState<T>> state_;
};

}  // namespace detail

template <class T>
class Sender : public detail::SenderBase<T> {
 public:
  // Queues value; false (the value dropped) when the receiver is gone.
  bool send(T value) const { return this->state_ && this->state_->push(value) == SendResult::sent; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> unbounded_channel();
  using detail::SenderBase<T>::SenderBase;
};

template <class T>
class BoundedSender : public detail::SenderBase<T> {
 public:
  // Queues value when there is room; the value is dropped on full or closed.
  SendResult try_send(T value) const { return this->state_ ? this->state_->push(value) : SendResult::closed; }

  // Waits for room; false when the receiver is gone.
  boost::asio::awaitable<bool> send(T value) const {
    for (;;) {
      if (!this->state_) co_return false;
      switch (this->state_->push(value)) {
        case SendResult::sent: co_return true;
        case SendResult::closed: co_return false;
        case SendResult::full: break;
      }
      co_await wait_room();
    }
  }

  // Waits for room until timeout has passed on clock; full when there was none in time.
  boost::asio::awaitable<SendResult> send_timeout(T value, Clock::Duration timeout, Clock& clock) const {
    using namespace boost::asio::experimental::awaitable_operators;
    const Clock::TimePoint deadline = clock.monotonic() + timeout;
    for (;;) {
      if (!this->state_) co_return SendResult::closed;
      SendResult result = this->state_->push(value);
      if (result != SendResult::full || clock.monotonic() >= deadline) co_return result;
      co_await (wait_room() || clock.sleep_until(deadline));
    }
  }

 private:
  boost::asio::awaitable<bool> wait_room() const {
    auto state = this->state_;
    return detail::suspend<bool>(state, [state](detail::WaiterPtr<bool> w) { return state->room_or_wait(std::move(w)); });
  }

  template <class U>
  friend std::pair<BoundedSender<U>, Receiver<U>> bounded_channel(std::size_t);
  using detail::SenderBase<T>::SenderBase;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      discard();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { discard(); }

  // The next value, or nullopt once every sender is gone (or the channel closed) and the queue is empty.
  // One recv() at a time; not on a moved-from receiver.
  boost::asio::awaitable<std::optional<T>> recv() {
    auto state = state_;
    return detail::suspend<std::optional<T>>(
        state_, [state](detail::WaiterPtr<std::optional<T>> w) { return state->pop_or_wait(std::move(w)); });
  }

  // Completes when recv() would not wait: a value is queued or the end is reached. Takes nothing. (The result is
  // always true.)
  boost::asio::awaitable<bool> ready() {
    auto state = state_;
    return detail::suspend<bool>(state_,
                                 [state](detail::WaiterPtr<bool> w) { return state->readable_or_wait(std::move(w)); });
  }

  std::optional<T> try_recv() { return state_ ? state_->try_pop() : std::nullopt; }

  // Refuses further sends; what is queued can still be received.
  void close() {
    if (state_) state_->close(false);
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> unbounded_channel();
  template <class U>
  friend std::pair<BoundedSender<U>, Receiver<U>> bounded_channel(std::size_t);
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void discard() {
    if (!state_) return;
    state_->close(true);
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>(std::nullopt);
  return {Sender<T>(state), Receiver<T>(state)};
}

// capacity 0 is taken as 1.
template <class T>
std::pair<BoundedSender<T>, Receiver<T>> bounded_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
  return {BoundedSender<T>(state), Receiver<T>(state)};
}

}  // namespace zv::runtime
