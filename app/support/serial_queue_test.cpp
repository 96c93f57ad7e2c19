#include "app/support/serial_queue.hpp"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zv::app::support {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueue, RunsPostsInOrderDelayedOnesWhenDueAndSyncWaits) {
  SerialQueue queue("test");
  std::mutex mutex;
  std::vector<int> order;
  auto note = [&](int n) {
    std::lock_guard lock(mutex);
    order.push_back(n);
  };
  queue.postAfter(60ms, [&] { note(4); });
  queue.postAfter(20ms, [&] { note(3); });
  queue.post([&] { note(1); });
  queue.post([&] { note(2); });
  bool onQueue = false;
  queue.sync([&] { onQueue = queue.isCurrent(); });
  EXPECT_TRUE(onQueue);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));  // the delayed ones are not due yet
  }
  // sync from the queue itself runs at once instead of waiting for itself.
  std::atomic<bool> nested{false};
  queue.sync([&] { queue.sync([&] { nested = true; }); });
  EXPECT_TRUE(nested);
  while (true) {
    queue.sync([] {});
    std::lock_guard lock(mutex);
    if (order.size() == 4) break;
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(SerialQueue, CloseDropsWhatHasNotRunAndLaterCallsDoNothing) {
  std::atomic<int> ran{0};
  auto queue = std::make_unique<SerialQueue>("test");
  queue->postAfter(10s, [&] { ++ran; });
  queue->close();
  queue->post([&] { ++ran; });
  queue->sync([&] { ++ran; });  // returns without running
  queue.reset();
  EXPECT_EQ(ran, 0);
}

TEST(SerialQueue, AJobMayDestroyItsOwnQueue) {
  // The owner's last reference goes away inside one of its queue's jobs.
  struct Owner {
    SerialQueue queue{"test"};
  };
  auto owner = std::make_shared<Owner>();
  std::atomic<bool> destroyed{false};
  auto* queue = &owner->queue;
  queue->post([owner = std::move(owner), &destroyed]() mutable {
    owner.reset();
    destroyed = true;
  });
  while (!destroyed) std::this_thread::yield();
}

}  // namespace
}  // namespace zv::app::support
