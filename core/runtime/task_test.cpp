#include "core/runtime/task.hpp"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <stdexcept>

#include "core/runtime/channel.hpp"
#include "core/runtime/test_loop.hpp"
#include "core/runtime/trace.hpp"

namespace zv::runtime {
namespace {

using namespace std::chrono_literals;

struct Flag {
  bool& set;
  ~Flag() { set = true; }
};

TEST(TaskTest, AbortCancelsThePendingWaitAndUnwindsTheTask) {
  TestLoop loop;
  auto [tx, rx] = unbounded_channel<int>();
  bool unwound = false;
  bool returned = false;
  TaskHandle task = loop.spawn([](Receiver<int>& rx, bool& unwound, bool& returned) -> boost::asio::awaitable<void> {
    Flag flag{unwound};
    co_await rx.recv();
    returned = true;
  }(rx, unwound, returned));
  loop.run_ready();
  EXPECT_FALSE(task.is_finished());

  task.abort();
  loop.run_ready();
  EXPECT_TRUE(task.is_finished());
  EXPECT_TRUE(unwound);
  EXPECT_FALSE(returned);

  // The channel is unharmed: the next value goes to the next receive.
  EXPECT_TRUE(tx.send(7));
  EXPECT_EQ(rx.try_recv(), 7);
  task.abort();  // after the end: nothing happens
}

TEST(TaskTest, AbortBeforeTheFirstWaitStopsTheTaskThere) {
  TestLoop loop;
  int steps = 0;
  TaskHandle task = loop.spawn([](std::shared_ptr<ManualClock> clock, int& steps) -> boost::asio::awaitable<void> {
    ++steps;
    co_await clock->sleep_for(1ms);
    ++steps;
  }(loop.clock(), steps));
  task.abort();
  loop.advance(5ms);
  EXPECT_TRUE(task.is_finished());
  EXPECT_EQ(steps, 1);
}

TEST(TaskTest, FailingTaskEndsWithATraceEvent) {
  trace::Capture capture;
  TestLoop loop;
  TaskHandle task = loop.spawn([]() -> boost::asio::awaitable<void> {
    throw std::runtime_error("boom");
    co_return;
  }(), "exploder");
  loop.run_ready();
  EXPECT_TRUE(task.is_finished());
  auto failed = capture.find("task failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, trace::Level::error);
  EXPECT_EQ(failed[0].field("task"), "exploder");
  EXPECT_EQ(failed[0].field("error"), "boom");
}

TEST(TaskTest, AbortedTaskIsNotReportedAsFailed) {
  trace::Capture capture;
  TestLoop loop;
  TaskHandle task = loop.spawn(loop.clock()->sleep_for(1s));
  loop.run_ready();
  task.abort();
  loop.run_ready();
  EXPECT_TRUE(task.is_finished());
  EXPECT_TRUE(capture.find("task failed").empty());
}

TEST(TaskTest, AbortDuringEitherOfTwoWaitsIsNotReportedAsFailed) {
  using namespace boost::asio::experimental::awaitable_operators;
  trace::Capture capture;
  TestLoop loop;
  auto clock = loop.clock();
  TaskHandle task = loop.spawn([](std::shared_ptr<ManualClock> c) -> boost::asio::awaitable<void> {
    co_await (c->sleep_for(1s) || c->sleep_for(2s));
  }(clock));
  loop.run_ready();
  task.abort();
  loop.run_ready();
  EXPECT_TRUE(task.is_finished());
  EXPECT_TRUE(capture.find("task failed").empty());
}

TEST(TaskTest, TaskSetAbortsEveryTaskOnAbortAllAndOnDestruction) {
  TestLoop loop;
  std::vector<TaskHandle> first;
  std::vector<TaskHandle> second;
  {
    TaskSet set(loop.executor());
    for (int i = 0; i < 3; ++i) first.push_back(set.spawn(loop.clock()->sleep_for(1s)));
    loop.run_ready();
    EXPECT_EQ(set.running(), 3u);
    set.abort_all();
    loop.run_ready();
    EXPECT_EQ(set.running(), 0u);

    for (int i = 0; i < 2; ++i) second.push_back(set.spawn(loop.clock()->sleep_for(1s)));
    loop.run_ready();
  }
  loop.run_ready();
  for (const auto& t : first) EXPECT_TRUE(t.is_finished());
  for (const auto& t : second) EXPECT_TRUE(t.is_finished());
  EXPECT_EQ(loop.clock()->sleepers(), 0u);
}

TEST(TaskTest, JoinWaitsForTheEndOfTheTaskHoweverItEnds) {
  struct Case {
    const char* name;
    bool abort;
  };
  for (const Case& c : {Case{"returns", false}, Case{"aborted", true}}) {
    SCOPED_TRACE(c.name);
    TestLoop loop;
    TaskHandle worker = loop.spawn(loop.clock()->sleep_for(10ms));
    bool joined = false;
    loop.spawn([](TaskHandle worker, bool& joined) -> boost::asio::awaitable<void> {
      co_await worker.join();
      joined = true;
    }(worker, joined));
    loop.advance(5ms);
    EXPECT_FALSE(joined);
    if (c.abort) {
      worker.abort();
      loop.run_ready();
    } else {
      loop.advance(5ms);
    }
    EXPECT_TRUE(joined);
  }
}

TEST(TaskTest, EmptyHandleCountsAsFinished) {
  TestLoop loop;
  TaskHandle handle;
  EXPECT_TRUE(handle.is_finished());
  handle.abort();
  bool joined = false;
  loop.spawn([](TaskHandle handle, bool& joined) -> boost::asio::awaitable<void> {
    co_await handle.join();
    joined = true;
  }(handle, joined));
  loop.run_ready();
  EXPECT_TRUE(joined);
}

}  // namespace
}  // namespace zv::runtime
