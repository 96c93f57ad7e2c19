#pragma once
// Helpers for tests of main-thread code: run the event loop until something holds, or until a coroutine ends.
#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <QCoro/QCoroTask>

namespace zv::app::support::testing {

// Runs the event loop until pred holds or a generous real-time limit passes; returns whether pred held.
inline bool eventually(const std::function<bool()>& pred,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  QDeadlineTimer deadline(limit);
  // The wait below sleeps until an event comes; this timer is one, so pred is asked again at least every 10 ms.
  // (processEvents with a time limit would spin instead, taking a core from the threads the test waits for.)
  QTimer wake;
  wake.start(10);
  while (!pred()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Runs the events that are already queued, and those they queue in turn, without waiting for timers.
inline void settle() {
  for (int i = 0; i < 8; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Runs the event loop until task ends and returns its value.
template <class T>
T await(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}

}  // namespace zv::app::support::testing
