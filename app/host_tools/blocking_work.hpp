#pragma once
// Blocking work of a tool (a shell command, a call to the system bus), each job on a thread of its own so that
// jobs overlap, awaited on the main thread. The owner ends them: close() and the destructor ask every running
// job to stop and wait for it; a job that is told to stop returns soon.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include <QObject>

#include "app/support/posted_result.hpp"

namespace zv::app::host_tools {

class BlockingWork {
 public:
  BlockingWork() = default;
  ~BlockingWork() { close(); }
  BlockingWork(const BlockingWork&) = delete;
  BlockingWork& operator=(const BlockingWork&) = delete;

  // Main thread. The result resolves on the main thread; none when the work was closed first.
  template <class T>
  support::Future<T> run(std::function<T(std::stop_token)> fn) {
    auto [job, done] = support::postedResult<T>(context_.get(), [fn = std::move(fn)]() mutable {
      return fn(currentStop());
    });
    start(std::move(job));
    return std::move(done);
  }
  // Runs fn on a thread of its own without a result.
  void detach(std::function<void(std::stop_token)> fn);
  void close();

 private:
  struct Job {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
  };
  void start(std::function<void()> job);
  static std::stop_token currentStop();

  std::mutex lock_;
  std::list<Job> jobs_;
  bool closed_ = false;
  std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

}  // namespace zv::app::host_tools
