#include "core/runtime/notify.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/runtime/test_loop.hpp"

namespace zv::runtime {
namespace {

boost::asio::awaitable<void> waiter(Notify& notify, int id, std::vector<int>& woken) {
  co_await notify.wait();
  woken.push_back(id);
}

TEST(NotifyTest, NotifyOneWakesTheLongestWaiterAndNotifyAllWakesEveryone) {
  TestLoop loop;
  Notify notify;
  std::vector<int> woken;
  for (int id = 1; id <= 3; ++id) loop.spawn(waiter(notify, id, woken));
  loop.run_ready();
  notify.notify_one();
  loop.run_ready();
  EXPECT_EQ(woken, (std::vector<int>{1}));
  notify.notify_all();
  loop.run_ready();
  EXPECT_EQ(woken, (std::vector<int>{1, 2, 3}));
  notify.notify_all();  // nobody waits: nothing is kept
  loop.spawn(waiter(notify, 4, woken));
  loop.run_ready();
  EXPECT_EQ(woken.size(), 3u);
}

TEST(NotifyTest, NotifyOneWithoutWaiterLeavesOnePermit) {
  TestLoop loop;
  Notify notify;
  std::vector<int> woken;
  notify.notify_one();
  notify.notify_one();  // permits do not add up
  loop.spawn(waiter(notify, 1, woken));
  loop.spawn(waiter(notify, 2, woken));
  loop.run_ready();
  EXPECT_EQ(woken, (std::vector<int>{1}));
}

TEST(NotifyTest, CancelledWaiterPassesTheWakeUpOn) {
  TestLoop loop;
  Notify notify;
  std::vector<int> woken;
  TaskHandle first = loop.spawn(waiter(notify, 1, woken));
  loop.spawn(waiter(notify, 2, woken));
  loop.run_ready();
  first.abort();        // the abort is on its way to the first waiter ...
  notify.notify_one();  // ... when the wake-up reaches it
  loop.run_ready();
  EXPECT_TRUE(first.is_finished());
  EXPECT_EQ(woken, (std::vector<int>{2}));
}

}  // namespace
}  // namespace zv::runtime
