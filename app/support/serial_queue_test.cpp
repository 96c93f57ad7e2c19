#include "app/support/serial_queue.hpp"

#include <atomic>
#include <future>
#include <string>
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
  std::vector<std::chrono::steady_clock::time_point> ranAt;
  auto note = [&](int n) {
    std::lock_guard lock(mutex);
    order.push_back(n);
    ranAt.push_back(std::chrono::steady_clock::now());
  };
  const auto posted = std::chrono::steady_clock::now();
  queue.postAfter(60ms, [&] { note(4); });
  queue.postAfter(20ms, [&] { note(3); });
  queue.post([&] { note(1); });
  queue.post([&] { note(2); });
  bool onQueue = false;
  queue.sync([&] { onQueue = queue.isCurrent(); });
  EXPECT_TRUE(onQueue);
  {
    // The posted ones ran first; a delayed one only once due (a loaded machine may have let it come due).
    std::lock_guard lock(mutex);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 2), (std::vector<int>{1, 2}));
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
  EXPECT_GE(ranAt[2] - posted, 20ms);
  EXPECT_GE(ranAt[3] - posted, 60ms);
}

TEST(SerialQueue, RunOrPostRunsAtOnceWhenIdleAndAfterWhatCameBeforeOtherwise) {
  SerialQueue queue("test");
  std::mutex mutex;
  std::vector<std::string> order;
  auto note = [&](std::string what) {
    std::lock_guard lock(mutex);
    order.push_back(std::move(what));
  };

  // Idle, with only a job that is not due yet: at once, on the caller's thread.
  queue.postAfter(10s, [&] { note("later"); });
  std::thread::id ranOn;
  queue.runOrPost([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());

  // A job running on the queue: posted behind it.
  std::promise<void> release;
  std::promise<void> started;
  queue.post([&, go = release.get_future().share()] {
    started.set_value();
    go.wait();
    note("running");
  });
  started.get_future().wait();
  queue.runOrPost([&] { note("behind it"); });
  release.set_value();
  queue.sync([] {});
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"running", "behind it"}));
    order.clear();
  }

  // sync() returns once its job ran, which may be before the queue's thread has left it: idle is when a job
  // given to runOrPost runs at once on this thread.
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> ranHere{false};
  while (!ranHere) {
    queue.runOrPost([&] { ranHere = std::this_thread::get_id() == caller; });
    if (!ranHere) queue.sync([] {});
  }

  // While a job runs inline, the queue starts none of its own.
  queue.runOrPost([&] {
    note("inline starts");
    queue.post([&] { note("posted meanwhile"); });
    std::this_thread::sleep_for(20ms);  // room for the queue to start it, were it to
    note("inline ends");
  });
  queue.sync([] {});
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<std::string>{"inline starts", "inline ends", "posted meanwhile"}));
}

TEST(SerialQueue, CloseWaitsForAJobRunningInlineOnAnotherThread) {
  auto queue = std::make_unique<SerialQueue>("test");
  std::promise<void> started;
  std::promise<void> release;
  std::atomic<bool> finished{false};
  std::thread caller([&] {
    queue->runOrPost([&] {
      started.set_value();
      release.get_future().wait();
      finished = true;
    });
  });
  started.get_future().wait();
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms);  // room for close() to be waiting
    release.set_value();
  });
  queue->close();
  EXPECT_TRUE(finished) << "close() returned while the job still ran";
  releaser.join();
  caller.join();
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
