#pragma once
// Awaiting work that runs on another thread: the job runs fn wherever it is posted, and its result resolves the
// future on context's thread (the main thread) through that thread's event loop.
#include <functional>
#include <memory>
#include <utility>

#include <QMetaObject>
#include <QObject>

#include "app/support/one_shot.hpp"

namespace zv::app::support {

template <class T>
std::pair<std::function<void()>, Future<T>> postedResult(QObject* context, std::function<T()> fn) {
  auto promise = std::make_shared<Promise<T>>();
  auto future = promise->future();
  std::function<void()> job = [fn = std::move(fn), context, promise]() mutable {
    T value = fn();
    QMetaObject::invokeMethod(
        context, [promise, value = std::move(value)]() mutable { promise->resolve(std::move(value)); },
        Qt::QueuedConnection);
  };
  return {std::move(job), std::move(future)};
}

}  // namespace zv::app::support
