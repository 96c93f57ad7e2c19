#include "core/runtime/async_mutex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/test_loop.hpp"

namespace zv::runtime {
namespace {

using namespace std::chrono_literals;

// Takes the lock, holds it across a sleep of hold, and logs when it got it.
boost::asio::awaitable<void> holder(AsyncMutex& mutex, std::shared_ptr<ManualClock> clock, std::string name,
                                    Clock::Duration hold, std::vector<std::string>& log) {
  AsyncMutex::Guard guard = co_await mutex.lock();
  log.push_back(name);
  co_await clock->sleep_for(hold);
}

TEST(AsyncMutexTest, WaitersGetTheLockInArrivalOrderAcrossWaits) {
  TestLoop loop;
  AsyncMutex mutex;
  std::vector<std::string> log;
  for (const char* name : {"a", "b", "c"}) loop.spawn(holder(mutex, loop.clock(), name, 10ms, log));
  loop.run_ready();
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
  EXPECT_FALSE(mutex.try_lock().has_value());
  loop.advance(10ms);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  loop.advance(20ms);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(mutex.is_locked());
}

TEST(AsyncMutexTest, CancelledWaitersLeaveTheMutexConsistent) {
  // b is aborted while it waits; c's abort is under way as the lock reaches it. d must still get the lock.
  TestLoop loop;
  AsyncMutex mutex;
  std::vector<std::string> log;
  auto first = mutex.try_lock();
  ASSERT_TRUE(first.has_value());
  TaskHandle b = loop.spawn(holder(mutex, loop.clock(), "b", 0ms, log));
  TaskHandle c = loop.spawn(holder(mutex, loop.clock(), "c", 0ms, log));
  loop.spawn(holder(mutex, loop.clock(), "d", 10ms, log));
  loop.run_ready();
  b.abort();
  loop.run_ready();
  EXPECT_TRUE(b.is_finished());

  c.abort();        // the abort is on its way to c ...
  first->unlock();  // ... when the lock reaches it
  loop.run_ready();
  EXPECT_TRUE(c.is_finished());
  EXPECT_EQ(log, (std::vector<std::string>{"d"}));
  EXPECT_TRUE(mutex.is_locked());
  loop.advance(10ms);
  EXPECT_FALSE(mutex.is_locked());
}

TEST(AsyncMutexTest, GuardMovesAndUnlocksOnce) {
  AsyncMutex mutex;
  auto guard = mutex.try_lock();
  ASSERT_TRUE(guard.has_value());
  AsyncMutex::Guard moved = std::move(*guard);
  EXPECT_FALSE(guard->owns_lock());
  EXPECT_TRUE(moved.owns_lock());
  guard.reset();
  EXPECT_TRUE(mutex.is_locked());
  moved.unlock();
  EXPECT_FALSE(mutex.is_locked());
  moved.unlock();
  EXPECT_TRUE(mutex.try_lock().has_value());
}

}  // namespace
}  // namespace zv::runtime
