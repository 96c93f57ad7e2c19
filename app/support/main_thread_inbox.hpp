#pragma once
// Hands work from other threads (the core's callback threads, capture and audio threads) to the main thread.
//
// post() may be called from any thread; the functions run on the thread that created the inbox, one at a time,
// in the order they were posted. The hand-off is a mutex-guarded queue and an eventfd watched by a Qt socket
// notifier, so that every byte a poster copies is published to the main thread by the mutex (which the thread
// sanitizer sees), not only by Qt's own locks. Destroying the inbox drops what has not run yet; its owner makes
// sure nobody posts any more by then (for the core: the node is destroyed first).
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace zv::app::support {

class MainThreadInbox {
 public:
  MainThreadInbox();
  ~MainThreadInbox();
  MainThreadInbox(const MainThreadInbox&) = delete;
  MainThreadInbox& operator=(const MainThreadInbox&) = delete;

  void post(std::function<void()> fn);

 private:
  void drain();

  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace zv::app::support
