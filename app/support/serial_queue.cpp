#include "app/support/serial_queue.hpp"

#include <pthread.h>

#include <future>

namespace zv::app::support {

SerialQueue::SerialQueue(std::string name) {
  thread_ = std::thread([state = state_, name = std::move(name)] { run(state, name); });
  threadId_ = thread_.get_id();
}

SerialQueue::~SerialQueue() { close(); }

void SerialQueue::postAfter(std::chrono::milliseconds delay, std::function<void()> fn) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->jobs.emplace(std::make_pair(Clock::now() + delay, state_->nextSeq++), std::move(fn));
  }
  state_->wake.notify_one();
}

void SerialQueue::runOrPost(std::function<void()> fn) {
  {
    std::unique_lock lock(state_->mutex);
    if (state_->closed) return;
    const bool due = !state_->jobs.empty() && state_->jobs.begin()->first.first <= Clock::now();
    if (state_->busy || due) {
      state_->jobs.emplace(std::make_pair(Clock::now(), state_->nextSeq++), std::move(fn));
      lock.unlock();
      state_->wake.notify_one();
      return;
    }
    state_->busy = true;
    state_->inlineCaller = std::this_thread::get_id();
  }
  fn();
  fn = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    state_->busy = false;
    state_->inlineCaller = {};
  }
  // What was posted meanwhile waited for this, and so does a close.
  state_->wake.notify_one();
  state_->inlineDone.notify_all();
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
  std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> dropped;
  {
    std::unique_lock lock(state_->mutex);
    state_->closed = true;
    dropped.swap(state_->jobs);
    const auto caller = std::this_thread::get_id();
    state_->inlineDone.wait(lock, [&] {
      return state_->inlineCaller == std::thread::id{} || state_->inlineCaller == caller;
    });
  }
  state_->wake.notify_one();
  if (!thread_.joinable()) return;
  if (isCurrent()) {
    thread_.detach();  // the running job is the caller; the thread ends when it returns
  } else {
    thread_.join();
  }
}

void SerialQueue::run(const std::shared_ptr<State>& state, const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  std::unique_lock lock(state->mutex);
  while (!state->closed) {
    if (state->jobs.empty() || state->busy) {
      state->wake.wait(lock);
      continue;
    }
    auto first = state->jobs.begin();
    if (first->first.first > Clock::now()) {
      state->wake.wait_until(lock, first->first.first);
      continue;
    }
    auto fn = std::move(first->second);
    state->jobs.erase(first);
    state->busy = true;
    lock.unlock();
    fn();
    fn = nullptr;  // what it captured goes before the next job runs
    lock.lock();
    state->busy = false;
  }
}

}  // namespace zv::app::support
