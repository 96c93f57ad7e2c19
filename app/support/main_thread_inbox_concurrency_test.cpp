// Several threads post at once: everything runs on the main thread, each poster's functions in its order.
#include "app/support/main_thread_inbox.hpp"

#include <array>
#include <thread>
#include <vector>

#include <QThread>

#include <gtest/gtest.h>

#include "app/support/testing.hpp"

namespace zv::app::support {
namespace {

TEST(MainThreadInbox, RunsEveryPostOnTheMainThreadInEachPostersOrder) {
  constexpr int kThreads = 4;
  constexpr int kPosts = 2000;
  MainThreadInbox inbox;
  std::array<std::vector<int>, kThreads> seen;  // main thread only
  bool offMain = false;
  const auto* main = QThread::currentThread();
  {
    std::vector<std::jthread> posters;
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < kPosts; ++i) {
          inbox.post([&, t, i] {
            offMain = offMain || QThread::currentThread() != main;
            seen[t].push_back(i);
          });
        }
      });
    }
  }
  ASSERT_TRUE(testing::eventually([&] {
    for (const auto& s : seen) {
      if (s.size() < kPosts) return false;
    }
    return true;
  }));
  EXPECT_FALSE(offMain);
  for (const auto& s : seen) {
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(s[i], i);
  }
}

TEST(MainThreadInbox, DropsWhatHasNotRunWhenDestroyed) {
  int ran = 0;
  {
    MainThreadInbox inbox;
    std::jthread([&] { inbox.post([&] { ++ran; }); }).join();
  }
  testing::settle();
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace zv::app::support
