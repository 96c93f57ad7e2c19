#include "core/runtime/async_mutex.hpp"

#include <mutex>
#include <utility>

#include "core/runtime/detail/waiter.hpp"

namespace zv::runtime {

struct AsyncMutex::State {
  std::mutex mutex;
  bool locked = false;
  detail::WaiterQueue<bool> waiters;

  // Hands the lock to the next waiter, or frees it.
  void release() {
    detail::WaiterPtr<bool> next;
    {
      std::lock_guard lock(mutex);
      next = waiters.pop();
      if (!next) locked = false;
    }
    if (next) next->resume(true);
  }

  bool withdraw(const detail::Waiter<bool>* waiter) {
    std::lock_guard lock(mutex);
    return waiters.remove(waiter);
  }
  // The lock reached a waiter that was cancelled: pass it on.
  void give_back(bool) { release(); }
};

namespace {
boost::asio::awaitable<bool> acquire(const std::shared_ptr<AsyncMutex::State>& state) {
  return detail::suspend<bool>(state, [state](detail::WaiterPtr<bool> waiter) -> std::optional<bool> {
    std::lock_guard lock(state->mutex);
    if (!state->locked) {
      state->locked = true;
      return true;
    }
    state->waiters.push(std::move(waiter));
    return std::nullopt;
  });
}
}  // namespace

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    state_ = std::move(other.state_);
  }
  return *this;
}

void AsyncMutex::Guard::unlock() {
  if (auto state = std::move(state_)) state->release();
}

AsyncMutex::AsyncMutex() : state_(std::make_shared<State>()) {}

// Waiters hold the state only weakly: a mutex destroyed while coroutines wait for it cancels them.
AsyncMutex::~AsyncMutex() {
  std::deque<detail::WaiterPtr<bool>> left;
  {
    std::lock_guard lock(state_->mutex);
    left = state_->waiters.take_all();
  }
  for (auto& waiter : left) waiter->resume_cancelled();
}

boost::asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  std::shared_ptr<State> state = state_;
  co_await acquire(state);
  co_return Guard(std::move(state));
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(state_->mutex);
  if (state_->locked) return std::nullopt;
  state_->locked = true;
  return Guard(state_);
}

bool AsyncMutex::is_locked() const {
  std::lock_guard lock(state_->mutex);
  return state_->locked;
}

}  // namespace zv::runtime
