#include "app/support/task.hpp"

#include <algorithm>

#include "app/support/virtual_clock.hpp"

namespace zv::app::support {

void TaskHandle::cancel() const {
  if (!state_ || state_->cancelled) return;
  state_->cancelled = true;
  // Taken out first: waking resumes the body, which clears the slot while this call is still on the stack.
  if (auto wake = std::exchange(state_->wake, nullptr)) wake();
}

void Sleep::await_suspend(std::coroutine_handle<> waiter) {
  waiter_ = waiter;
  state_->wake = [this] { finish(); };
  if ((clock_ = VirtualClock::current())) {
    clock_->add(this, duration_);
    return;
  }
  timer_ = std::make_unique<QTimer>();
  timer_->setSingleShot(true);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { finish(); });
  timer_->start(std::max(duration_, std::chrono::milliseconds(0)));
}

Sleep::~Sleep() {
  if (clock_) clock_->remove(this);
}

void Sleep::finish() {
  if (timer_) timer_->stop();
  if (auto* clock = std::exchange(clock_, nullptr)) clock->remove(this);
  if (auto waiter = std::exchange(waiter_, {})) waiter.resume();
}

Sleep TaskSet::sleep(std::chrono::milliseconds duration) {
  forgetFinished();
  auto state = std::make_shared<detail::TaskState>();
  tasks_.emplace_back(state);
  return Sleep(std::move(state), duration, true);
}

void TaskSet::cancelAll() {
  // Cancelling resumes bodies, which may spawn into this set again: work on a detached list.
  auto tasks = std::exchange(tasks_, {});
  for (const auto& task : tasks) task.cancel();
}

std::size_t TaskSet::running() const {
  return static_cast<std::size_t>(std::count_if(tasks_.begin(), tasks_.end(), [](const TaskHandle& t) { return !t.isFinished(); }));
}

void TaskSet::forgetFinished() {
  std::erase_if(tasks_, [](const TaskHandle& t) { return t.isFinished(); });
}

}  // namespace zv::app::support
