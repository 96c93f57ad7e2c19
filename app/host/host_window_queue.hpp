#pragma once
// Awaiting work on the host's window queue from a main-thread coroutine: the work runs there, its result comes
// back through the main thread's event loop.
#include <QMetaObject>

#include "app/host/host_controller.hpp"
#include "app/support/one_shot.hpp"

namespace zv::app::host {

template <class T>
QCoro::Task<std::optional<T>> HostController::onWindowQueue(std::shared_ptr<HostController> self,
                                                            std::function<T()> fn) {
  support::Promise<T> promise;
  auto done = promise.future();
  QObject* context = self->observerContext_.get();
  // The coroutine holds the controller, so the queue outlives the job and the answer reaches the waiter.
  self->windowQueue_.post(
      [fn = std::move(fn), context, promise = std::make_shared<support::Promise<T>>(std::move(promise))]() mutable {
        T value = fn();
        QMetaObject::invokeMethod(
            context, [promise, value = std::move(value)]() mutable { promise->resolve(std::move(value)); },
            Qt::QueuedConnection);
      });
  std::optional<T> value = co_await done;
  co_return value;
}

}  // namespace zv::app::host
