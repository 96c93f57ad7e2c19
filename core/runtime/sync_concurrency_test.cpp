// The mutex, close token and manual clock under real threads: every step below may run on any of the runtime's workers.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "core/runtime/async_mutex.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/close_token.hpp"
#include "core/runtime/runtime.hpp"

namespace zv::runtime {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<Runtime> make_sync_runtime() { return std::move(Runtime::create(4, "zv-core-worker").value()); }

TEST(SyncConcurrencyTest, AsyncMutexSerialisesHoldersAcrossWaitsWhileOthersAreAborted) {
  auto rt = make_sync_runtime();
  AsyncMutex mutex;
  int counter = 0;  // guarded by mutex only
  constexpr int kHolders = 8;
  constexpr int kRounds = 200;
  std::atomic<int> done{0};
  CloseToken all_done;

  auto holder = [](AsyncMutex& mutex, int& counter, std::atomic<int>& done,
                   CloseToken all_done) -> boost::asio::awaitable<void> {
    for (int i = 0; i < kRounds; ++i) {
      AsyncMutex::Guard guard = co_await mutex.lock();
      const int seen = counter;
      co_await system_clock()->sleep_for(0ms);  // hold the lock across a real wait
      counter = seen + 1;
    }
    if (done.fetch_add(1) + 1 == kHolders) all_done.close();
  };
  for (int i = 0; i < kHolders; ++i) rt->spawn(holder(mutex, counter, done, all_done));

  // Tasks that queue for the lock and are aborted at random points in between.
  auto aborted = [](AsyncMutex& mutex) -> boost::asio::awaitable<void> {
    for (;;) {
      AsyncMutex::Guard guard = co_await mutex.lock();
    }
  };
  std::vector<TaskHandle> victims;
  for (int i = 0; i < 50; ++i) {
    victims.push_back(rt->spawn(aborted(mutex)));
    std::this_thread::yield();
    victims.back().abort();
  }

  std::promise<void> finished;
  rt->spawn([](CloseToken all_done, std::promise<void>& finished) -> boost::asio::awaitable<void> {
    co_await all_done.wait();
    finished.set_value();
  }(all_done, finished));
  finished.get_future().get();
  EXPECT_EQ(rt->shutdown(), Status{});
  EXPECT_EQ(counter, kHolders * kRounds);
  EXPECT_FALSE(mutex.is_locked());
  for (const auto& v : victims) EXPECT_TRUE(v.is_finished());
}


TEST(SyncConcurrencyTest, ManualClockFiresSleepersOnWorkers) {
  auto rt = make_sync_runtime();
  auto clock = std::make_shared<ManualClock>();
  constexpr int kSleepers = 16;
  std::atomic<int> woken{0};
  std::promise<void> all;
  for (int i = 0; i < kSleepers; ++i) {
    rt->spawn([](std::shared_ptr<ManualClock> clock, int i, std::atomic<int>& woken,
                 std::promise<void>& all) -> boost::asio::awaitable<void> {
      co_await clock->sleep_for(std::chrono::milliseconds(10 * (i + 1)));
      if (woken.fetch_add(1) + 1 == kSleepers) all.set_value();
    }(clock, i, woken, all));
  }
  while (clock->sleepers() < kSleepers) std::this_thread::yield();
  clock->advance(1s);
  all.get_future().get();
  EXPECT_EQ(clock->sleepers(), 0u);
}

}  // namespace
}  // namespace zv::runtime
