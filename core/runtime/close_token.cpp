#include "core/runtime/close_token.hpp"

#include <atomic>
#include <mutex>
#include <utility>

#include "core/runtime/detail/waiter.hpp"

namespace zv::runtime {

struct CloseToken::State {
  std::mutex mutex;
  std::atomic<bool> closed{false};
  detail::WaiterQueue<bool> waiters;

  bool withdraw(const detail::Waiter<bool>* waiter) {
    std::lock_guard lock(mutex);
    return waiters.remove(waiter);
  }
  // Being closed is not used up by a waiter.
  void give_back(bool) {}
};

namespace {
boost::asio::awaitable<bool> wait_on(const std::shared_ptr<CloseToken::State>& state) {
  return detail::suspend<bool>(state, [state](detail::WaiterPtr<bool> waiter) -> std::optional<bool> {
    std::lock_guard lock(state->mutex);
    if (state->closed.load()) return true;
    state->waiters.push(std::move(waiter));
    return std::nullopt;
  });
}
}  // namespace

CloseToken::CloseToken() : state_(std::make_shared<State>()) {}

void CloseToken::close() const {
  std::deque<detail::WaiterPtr<bool>> woken;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed.exchange(true)) return;
    woken = state_->waiters.take_all();
  }
  for (auto& waiter : woken) waiter->resume(true);
}

bool CloseToken::is_closed() const { return state_->closed.load(); }

boost::asio::awaitable<void> CloseToken::wait() const { co_await wait_on(state_); }

}  // namespace zv::runtime
