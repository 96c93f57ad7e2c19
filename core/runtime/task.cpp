#include "core/runtime/task.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

#include "core/runtime/task_errors.hpp"
#include "core/runtime/close_token.hpp"
#include "core/runtime/trace.hpp"

namespace zv::runtime {

namespace detail {
struct TaskState {
  explicit TaskState(boost::asio::any_io_executor strand) : strand(std::move(strand)) {}

  boost::asio::any_io_executor strand;
  // Emitted only on the strand, where the task's own steps run, and only before the task has ended.
  boost::asio::cancellation_signal signal;
  std::atomic<bool> finished{false};
  CloseToken ended;
};
}  // namespace detail

namespace {

// A strand of the I/O context's own executor fits inside any_io_executor; a strand of the type-erased executor
// would be shared through a block counted with fences, which ThreadSanitizer cannot follow.
boost::asio::any_io_executor make_task_strand(const boost::asio::any_io_executor& executor) {
  if (const auto* io = executor.target<boost::asio::io_context::executor_type>()) {
    return boost::asio::make_strand(*io);
  }
  return boost::asio::make_strand(executor);
}

}  // namespace

bool is_abort(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return e.code() == boost::asio::error::operation_aborted;
  } catch (const boost::asio::multiple_exceptions& e) {
    return is_abort(e.first_exception());
  } catch (...) {
    return false;
  }
}

std::string describe_exception(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void TaskHandle::abort() const {
  if (!state_ || state_->finished.load()) return;
  boost::asio::post(state_->strand, [state = state_] {
    if (!state->finished.load()) state->signal.emit(boost::asio::cancellation_type::terminal);
  });
}

bool TaskHandle::is_finished() const { return !state_ || state_->finished.load(); }

boost::asio::awaitable<void> TaskHandle::join() const {
  if (!state_) co_return;
  const CloseToken ended = state_->ended;
  co_await ended.wait();
}

TaskHandle spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task, std::string name) {
  auto state = std::make_shared<detail::TaskState>(make_task_strand(executor));
  auto on_end = [state, name = std::move(name)](std::exception_ptr error) {
    state->finished.store(true);
    state->ended.close();
    if (error && !is_abort(error)) {
      trace::emit(trace::Level::error, "runtime", "task failed",
                  {{"task", name}, {"error", describe_exception(error)}});
    }
  };
  boost::asio::co_spawn(state->strand, std::move(task),
                        boost::asio::bind_cancellation_slot(state->signal.slot(), std::move(on_end)));
  return TaskHandle(std::move(state));
}

TaskSet::TaskSet(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

TaskSet::~TaskSet() { abort_all(); }

TaskHandle TaskSet::spawn(boost::asio::awaitable<void> task, std::string name) {
  TaskHandle handle = runtime::spawn(executor_, std::move(task), std::move(name));
  std::lock_guard lock(mutex_);
  tasks_.push_back(handle);
  if (tasks_.size() >= prune_at_) {
    std::erase_if(tasks_, [](const TaskHandle& t) { return t.is_finished(); });
    prune_at_ = std::max<std::size_t>(16, tasks_.size() * 2);
  }
  return handle;
}

void TaskSet::abort_all() {
  std::vector<TaskHandle> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
    prune_at_ = 16;
  }
  for (const auto& task : tasks) task.abort();
}

std::size_t TaskSet::running() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(tasks_.begin(), tasks_.end(), [](const TaskHandle& t) { return !t.is_finished(); }));
}

}  // namespace zv::runtime
