#pragma once
// Awaiting work on the host's window queue from a main-thread coroutine: the work runs there, its result comes
// back through the main thread's event loop.
#include "app/host/host_controller.hpp"
#include "app/support/posted_result.hpp"

namespace zv::app::host {

template <class T>
QCoro::Task<std::optional<T>> HostController::onWindowQueue(std::shared_ptr<HostController> self,
                                                            std::function<T()> fn) {
  auto [job, done] = support::postedResult<T>(self->observerContext_.get(), std::move(fn));
  // The coroutine holds the controller, so the queue outlives the job and the answer reaches the waiter.
  self->windowQueue_.post(std::move(job));
  std::optional<T> value = co_await done;
  co_return value;
}

}  // namespace zv::app::host
