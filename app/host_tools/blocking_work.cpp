#include "app/host_tools/blocking_work.hpp"

namespace zv::app::host_tools {
namespace {

thread_local std::stop_token tCurrentStop;

}  // namespace

std::stop_token BlockingWork::currentStop() { return tCurrentStop; }

void BlockingWork::detach(std::function<void(std::stop_token)> fn) {
  start([fn = std::move(fn)] { fn(tCurrentStop); });
}

void BlockingWork::start(std::function<void()> job) {
  std::lock_guard guard(lock_);
  if (closed_) return;
  jobs_.remove_if([](const Job& j) { return j.finished->load(); });
  Job& added = jobs_.emplace_back();
  added.thread = std::jthread([job = std::move(job), finished = added.finished](std::stop_token stop) {
    tCurrentStop = stop;
    job();
    finished->store(true);
  });
}

void BlockingWork::close() {
  std::list<Job> running;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    running.swap(jobs_);
  }
  for (auto& j : running) j.thread.request_stop();
  // Joined as the list goes; results posted meanwhile are dropped with the context.
  running.clear();
}

}  // namespace zv::app::host_tools
