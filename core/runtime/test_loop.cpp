#include "core/runtime/test_loop.hpp"

#include <utility>

namespace zv::runtime {

TestLoop::TestLoop()
    : work_(context_.get_executor()), clock_(std::make_shared<ManualClock>()), tasks_(context_.get_executor()) {}

TestLoop::~TestLoop() {
  tasks_.abort_all();
  run_ready();
}

TaskHandle TestLoop::spawn(boost::asio::awaitable<void> task, std::string name) {
  return tasks_.spawn(std::move(task), std::move(name));
}

void TestLoop::run_ready() {
  context_.restart();
  context_.poll();
}

void TestLoop::advance(Clock::Duration duration) {
  const Clock::TimePoint target = clock_->monotonic() + duration;
  run_ready();
  while (auto next = clock_->next_deadline()) {
    if (*next > target) break;
    clock_->advance_to(*next);
    run_ready();
  }
  clock_->advance_to(target);
  run_ready();
}

}  // namespace zv::runtime
