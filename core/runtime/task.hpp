#pragma once
// Tasks: coroutines spawned on an executor, each on its own strand, with a handle that aborts them. Aborting a task
// cancels the operation it is waiting on (Asio per-operation cancellation); the task then ends at that suspension
// point, unwinding its frame. A task that is busy ends at its next wait.
//
// Stopping a task is aborting it: TaskHandle::abort(), or TaskSet::abort_all() for a group. An aborted task cannot
// act on its stop, so a task that must answer it (report the stop, release or close what it holds on its own
// strand) waits on a CloseToken instead (close_token.hpp); nothing else stops a task.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace zv::runtime {

namespace detail {
struct TaskState;
}

class TaskHandle {
 public:
  TaskHandle() = default;  // refers to no task

  // Asks the task to stop at its current or next wait. Safe from any thread, any number of times; nothing
  // happens once the task has ended.
  void abort() const;
  // True once the task has ended: returned, failed with an exception (recorded as a trace event) or aborted.
  // An empty handle counts as finished.
  bool is_finished() const;
  // Completes once the task has ended (at once for an ended task or an empty handle). Cancellable.
  boost::asio::awaitable<void> join() const;

 private:
  friend TaskHandle spawn(const boost::asio::any_io_executor&, boost::asio::awaitable<void>, std::string);
  explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::TaskState> state_;
};

// Starts task on a new strand of executor. Dropping the handle does not stop the task. name appears in the trace
// event of a task that fails.
TaskHandle spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
                 std::string name = "task");

// A group of tasks that ends together: abort_all() or destroying the set aborts every task in it. Thread-safe.
class TaskSet {
 public:
  explicit TaskSet(boost::asio::any_io_executor executor);
  ~TaskSet();
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;

  TaskHandle spawn(boost::asio::awaitable<void> task, std::string name = "task");
  void abort_all();
  // Tasks of the set that have not ended yet.
  std::size_t running() const;

 private:
  boost::asio::any_io_executor executor_;
  mutable std::mutex mutex_;
  std::vector<TaskHandle> tasks_;
  std::size_t prune_at_ = 16;
};

}  // namespace zv::runtime
