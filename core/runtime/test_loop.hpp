#pragma once
// A single-threaded loop on a manual clock for tests of time-driven code: tasks run only inside run_ready() and
// advance(), on the test's own thread, and virtual time moves only when advance() moves it.
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "core/runtime/clock.hpp"
#include "core/runtime/task.hpp"

namespace zv::runtime {

class TestLoop {
 public:
  TestLoop();
  // Aborts the tasks still running and lets them unwind.
  ~TestLoop();
  TestLoop(const TestLoop&) = delete;
  TestLoop& operator=(const TestLoop&) = delete;

  boost::asio::any_io_executor executor() { return context_.get_executor(); }
  boost::asio::io_context& context() { return context_; }
  const std::shared_ptr<ManualClock>& clock() const { return clock_; }

  // Spawns task; it starts at the next run_ready() or advance().
  TaskHandle spawn(boost::asio::awaitable<void> task, std::string name = "task");

  // Runs handlers until none is ready.
  void run_ready();
  // Moves virtual time forward by duration, stopping at every sleeper's deadline on the way to let what woke run
  // with the clock standing at that deadline.
  void advance(Clock::Duration duration);

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::shared_ptr<ManualClock> clock_;
  TaskSet tasks_;
};

}  // namespace zv::runtime
