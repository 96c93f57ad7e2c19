#include "core/rpc/e2ee/kx_waiter.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace zv::e2ee {

void KxWaiter::finish(KxResult result) {
  std::lock_guard lock(mutex_);
  if (result_) return;
  result_ = std::move(result);
  for (const auto& waiting : waiting_) waiting.send(*result_);
  waiting_.clear();
}

boost::asio::awaitable<std::optional<KxResult>> KxWaiter::wait_until(runtime::Clock& clock,
                                                                     runtime::Clock::TimePoint deadline) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto [sender, receiver] = runtime::unbounded_channel<KxResult>();
  {
    // Registered before the slot is read, so that a result stored in between still wakes this task.
    std::lock_guard lock(mutex_);
    if (result_) co_return result_;
    waiting_.push_back(sender);
  }
  auto outcome = co_await (receiver.recv() || clock.sleep_until(deadline));
  if (outcome.index() == 0) co_return std::get<0>(outcome).value_or(fail("key exchange abandoned"));
  std::lock_guard lock(mutex_);
  if (result_) co_return result_;
  co_return std::nullopt;
}

}  // namespace zv::e2ee
