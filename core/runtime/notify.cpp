#include "core/runtime/notify.hpp"

#include <mutex>
#include <utility>

#include "core/runtime/detail/waiter.hpp"

namespace zv::runtime {

// A waiter's result says what woke it: true for notify_one (a wake-up to pass on if unused), false for notify_all.
struct Notify::State {
  std::mutex mutex;
  bool permit = false;
  detail::WaiterQueue<bool> waiters;

  void notify_one() {
    detail::WaiterPtr<bool> first;
    {
      std::lock_guard lock(mutex);
      first = waiters.pop();
      if (!first) permit = true;
    }
    if (first) first->resume(true);
  }

  bool withdraw(const detail::Waiter<bool>* waiter) {
    std::lock_guard lock(mutex);
    return waiters.remove(waiter);
  }
  void give_back(bool from_notify_one) {
    if (from_notify_one) notify_one();
  }
};

namespace {
boost::asio::awaitable<bool> wait_on(const std::shared_ptr<Notify::State>& state) {
  return detail::suspend<bool>(state, [state](detail::WaiterPtr<bool> waiter) -> std::optional<bool> {
    std::lock_guard lock(state->mutex);
    if (std::exchange(state->permit, false)) return true;
    state->waiters.push(std::move(waiter));
    return std::nullopt;
  });
}
}  // namespace

Notify::Notify() : state_(std::make_shared<State>()) {}

Notify::~Notify() {
  std::deque<detail::WaiterPtr<bool>> left;
  {
    std::lock_guard lock(state_->mutex);
    left = state_->waiters.take_all();
  }
  for (auto& waiter : left) waiter->resume_cancelled();
}

void Notify::notify_one() { state_->notify_one(); }

void Notify::notify_all() {
  std::deque<detail::WaiterPtr<bool>> woken;
  {
    std::lock_guard lock(state_->mutex);
    woken = state_->waiters.take_all();
  }
  for (auto& waiter : woken) waiter->resume(false);
}

boost::asio::awaitable<void> Notify::wait() { co_await wait_on(state_); }

}  // namespace zv::runtime
