#include "app/support/serial_queue.hpp"

#include <pthread.h>

#include <future>

namespace zv::app::support {

SerialQueue::SerialQueue(std::string name) {
  thread_ = std::thread([this, name = std::move(name)] { run(name); });
}

SerialQueue::~SerialQueue() { close(); }

void SerialQueue::postAfter(std::chrono::milliseconds delay, std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    jobs_.emplace(std::make_pair(Clock::now() + delay, nextSeq_++), std::move(fn));
  }
  wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& fn) {
  if (isCurrent()) {
    fn();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  // A closed queue drops the job and with it the promise, which ends the wait.
  post([&fn, done = std::make_shared<std::promise<void>>(std::move(done))] {
    fn();
    done->set_value();
  });
  try {
    finished.get();
  } catch (const std::future_error&) {
  }
}

void SerialQueue::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_ && !thread_.joinable()) return;
    closed_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable() && !isCurrent()) thread_.join();
  std::lock_guard lock(mutex_);
  jobs_.clear();
}

void SerialQueue::run(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  std::unique_lock lock(mutex_);
  while (!closed_) {
    if (jobs_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto first = jobs_.begin();
    if (first->first.first > Clock::now()) {
      wake_.wait_until(lock, first->first.first);
      continue;
    }
    auto fn = std::move(first->second);
    jobs_.erase(first);
    lock.unlock();
    fn();
    fn = nullptr;  // what it captured goes before the next job runs
    lock.lock();
  }
}

}  // namespace zv::app::support
