#pragma once
// The core's task runtime: a fixed pool of named worker threads running one Asio I/O context (sockets and timers
// included), and the tasks spawned on it.
#include <cstddef>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/runtime/error.hpp"
#include "core/runtime/task.hpp"

namespace zv::runtime {

class Runtime {
 public:
  // Starts threads workers, each named name (cut to the 15 bytes a thread name may hold). Fails when threads is 0
  // or a thread cannot start.
  static Result<std::unique_ptr<Runtime>> create(std::size_t threads, std::string name);

  // Shuts down as shutdown() does. Destroyed from one of its own workers, it cannot wait for itself: it aborts the
  // tasks and leaves the joining of the workers, and the release of the context, to a thread of its own.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() const;

  // Spawns task on its own strand; shutdown() aborts it if it still runs then.
  TaskHandle spawn(boost::asio::awaitable<void> task, std::string name = "task");

  // Aborts every task, lets the aborted tasks unwind, then stops and joins the workers. A task that does not end
  // within a short grace is dropped with the context. Refused, with an error and nothing changed, when called on
  // one of the runtime's own workers (it would wait for itself). Later calls do nothing.
  Status shutdown();

  bool on_worker_thread() const;
  std::size_t threads() const;

  struct Impl;

 private:
  explicit Runtime(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace zv::runtime
