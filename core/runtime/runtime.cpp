#include "core/runtime/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "core/runtime/trace.hpp"

namespace zv::runtime {
namespace {
// How long shutdown waits for aborted tasks to unwind before it stops the context under them.
constexpr auto kShutdownGrace = std::chrono::seconds(2);
}  // namespace

struct Runtime::Impl {
  explicit Impl(std::size_t threads) : context(static_cast<int>(threads)), tasks(context.get_executor()) {}

  boost::asio::io_context context;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{
      context.get_executor()};
  TaskSet tasks;
  std::vector<std::thread> workers;
  std::vector<std::thread::id> worker_ids;

  std::mutex mutex;
  std::condition_variable idle;
  std::size_t running_workers = 0;
  bool shut_down = false;

  void run_worker() {
    for (;;) {
      try {
        context.run();
        break;
      } catch (const std::exception& e) {
        trace::error("runtime", "handler failed", {{"error", e.what()}});
      }
    }
    std::lock_guard lock(mutex);
    --running_workers;
    idle.notify_all();
  }

  bool on_worker() const {
    return std::find(worker_ids.begin(), worker_ids.end(), std::this_thread::get_id()) != worker_ids.end();
  }

  // Aborts the tasks and lets the workers run out of work. Returns false when shutdown had begun already.
  bool begin_shutdown() {
    {
      std::lock_guard lock(mutex);
      if (shut_down) return false;
      shut_down = true;
    }
    tasks.abort_all();
    work.reset();
    return true;
  }

  void finish_shutdown() {
    {
      std::unique_lock lock(mutex);
      if (!idle.wait_for(lock, kShutdownGrace, [this] { return running_workers == 0; })) {
        trace::warn("runtime", "tasks still running at shutdown are dropped");
        context.stop();
      }
    }
    for (auto& worker : workers) {
      if (worker.joinable()) worker.join();
    }
  }
};

Result<std::unique_ptr<Runtime>> Runtime::create(std::size_t threads, std::string name) {
  if (threads == 0) return fail("runtime needs at least one worker thread");
  auto impl = std::make_shared<Impl>(threads);
  const std::string thread_name = name.substr(0, 15);
  try {
    for (std::size_t i = 0; i < threads; ++i) {
      {
        std::lock_guard lock(impl->mutex);
        ++impl->running_workers;
      }
      impl->workers.emplace_back([raw = impl.get(), thread_name] {
        pthread_setname_np(pthread_self(), thread_name.c_str());
        raw->run_worker();
      });
      impl->worker_ids.push_back(impl->workers.back().get_id());
    }
  } catch (const std::system_error& e) {
    {
      std::lock_guard lock(impl->mutex);
      --impl->running_workers;
    }
    impl->begin_shutdown();
    impl->finish_shutdown();
    return fail(std::string("cannot start runtime worker: ") + e.what());
  }
  return std::unique_ptr<Runtime>(new Runtime(std::move(impl)));
}

Runtime::~Runtime() {
  if (!impl_->on_worker()) {
    (void)shutdown();
    return;
  }
  if (!impl_->begin_shutdown()) return;
  std::thread([impl = std::move(impl_)] { impl->finish_shutdown(); }).detach();
}

boost::asio::any_io_executor Runtime::executor() const { return impl_->context.get_executor(); }

TaskHandle Runtime::spawn(boost::asio::awaitable<void> task, std::string name) {
  return impl_->tasks.spawn(std::move(task), std::move(name));
}

Status Runtime::shutdown() {
  if (impl_->on_worker()) return fail("runtime cannot shut down from one of its own worker threads");
  if (impl_->begin_shutdown()) impl_->finish_shutdown();
  return {};
}

bool Runtime::on_worker_thread() const { return impl_->on_worker(); }

std::size_t Runtime::threads() const { return impl_->workers.size(); }

}  // namespace zv::runtime
