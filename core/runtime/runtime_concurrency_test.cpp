#include "core/runtime/runtime.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <string>
#include <vector>

#include "core/runtime/channel.hpp"
#include "core/runtime/clock.hpp"

namespace zv::runtime {
namespace {

using namespace std::chrono_literals;

std::string current_thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(RuntimeConcurrencyTest, TasksRunOnTheNamedWorkers) {
  auto created = Runtime::create(4, "zv-core-worker");
  ASSERT_TRUE(created.has_value()) << created.error().message;
  auto& rt = *created.value();
  EXPECT_EQ(rt.threads(), 4u);
  EXPECT_FALSE(rt.on_worker_thread());

  std::promise<std::pair<std::string, bool>> seen;
  rt.spawn([](Runtime& rt, std::promise<std::pair<std::string, bool>>& seen) -> boost::asio::awaitable<void> {
    seen.set_value({current_thread_name(), rt.on_worker_thread()});
    co_return;
  }(rt, seen));
  auto [name, on_worker] = seen.get_future().get();
  EXPECT_EQ(name, "zv-core-worker");
  EXPECT_TRUE(on_worker);
  EXPECT_TRUE(rt.shutdown().has_value());
  EXPECT_TRUE(rt.shutdown().has_value());  // a second call does nothing
}

TEST(RuntimeConcurrencyTest, CreateRefusesZeroThreads) {
  auto created = Runtime::create(0, "zv-core-worker");
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().message, "runtime needs at least one worker thread");
}


TEST(RuntimeConcurrencyTest, ShutdownAbortsWaitingTasks) {
  auto rt = std::move(Runtime::create(2, "zv-core-worker").value());
  auto [tx, rx] = unbounded_channel<int>();
  std::vector<TaskHandle> tasks;
  tasks.push_back(rt->spawn([](Receiver<int> rx) -> boost::asio::awaitable<void> {
    co_await rx.recv();
  }(std::move(rx))));
  tasks.push_back(rt->spawn([]() -> boost::asio::awaitable<void> { co_await system_clock()->sleep_for(1h); }()));
  EXPECT_TRUE(rt->shutdown().has_value());
  for (const auto& t : tasks) EXPECT_TRUE(t.is_finished());
  EXPECT_TRUE(tx.is_closed());  // the aborted receiver task released its end
}

TEST(RuntimeConcurrencyTest, ShutdownFromAWorkerIsRefusedAndDestructionThereDoesNotDeadlock) {
  auto rt = std::move(Runtime::create(2, "zv-core-worker").value());
  std::promise<std::string> refused;
  std::promise<void> destroyed;
  Runtime* raw = rt.release();
  raw->spawn([](Runtime* raw, std::promise<std::string>& refused,
                std::promise<void>& destroyed) -> boost::asio::awaitable<void> {
    Status status = raw->shutdown();
    refused.set_value(status ? "" : status.error().message);
    delete raw;
    destroyed.set_value();
    co_return;
  }(raw, refused, destroyed));
  EXPECT_EQ(refused.get_future().get(), "runtime cannot shut down from one of its own worker threads");
  destroyed.get_future().get();
}

}  // namespace
}  // namespace zv::runtime
