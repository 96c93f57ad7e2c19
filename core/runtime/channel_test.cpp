#include "core/runtime/channel.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/runtime/test_loop.hpp"

namespace zv::runtime {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

template <class T>
boost::asio::awaitable<void> drain(Receiver<T>& rx, std::vector<T>& got, bool& ended) {
  while (auto v = co_await rx.recv()) got.push_back(std::move(*v));
  ended = true;
}

TEST(ChannelTest, ValuesArriveInOrderAndTheEndComesWhenEverySenderIsGone) {
  TestLoop loop;
  auto [tx, rx] = unbounded_channel<std::string>();
  std::vector<std::string> got;
  bool ended = false;
  loop.spawn(drain(rx, got, ended));
  loop.run_ready();

  auto tx2 = tx;
  EXPECT_TRUE(tx.send("a"));
  EXPECT_TRUE(tx2.send("b"));
  loop.run_ready();
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));

  EXPECT_TRUE(tx2.send("c"));
  { auto gone = std::move(tx); }
  loop.run_ready();
  EXPECT_FALSE(ended);  // tx2 still counts
  { auto gone = std::move(tx2); }
  loop.run_ready();
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(ended);
}

TEST(ChannelTest, QueuedValuesOutliveTheLastSender) {
  auto [tx, rx] = unbounded_channel<int>();
  tx.send(1);
  tx.send(2);
  { auto gone = std::move(tx); }
  TestLoop loop;
  std::vector<int> got;
  bool ended = false;
  loop.spawn(drain(rx, got, ended));
  loop.run_ready();
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
  EXPECT_TRUE(ended);
}

TEST(ChannelTest, SendFailsOnceTheReceiverIsGoneOrClosed) {
  {
    auto [tx, rx] = unbounded_channel<int>();
    EXPECT_FALSE(tx.is_closed());
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(1));
  }
  {
    auto [tx, rx] = unbounded_channel<int>();
    tx.send(1);
    rx.close();
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(2));
    EXPECT_EQ(rx.try_recv(), 1);  // what was queued stays readable
    EXPECT_EQ(rx.try_recv(), std::nullopt);
  }
}

TEST(ChannelTest, DroppedReceiverReleasesQueuedValues) {
  auto [tx, rx] = unbounded_channel<std::shared_ptr<int>>();
  auto value = std::make_shared<int>(5);
  tx.send(value);
  EXPECT_EQ(value.use_count(), 2);
  { auto gone = std::move(rx); }
  EXPECT_EQ(value.use_count(), 1);
}

TEST(ChannelTest, ReadyRacesATimerWithoutLosingAValue) {
  // A value and the timer become due in the same step, the timer first: the receive branch loses the race,
  // yet the value stays in the channel.
  TestLoop loop;
  auto [tx, rx] = unbounded_channel<int>();
  std::vector<std::string> events;
  loop.spawn([](Receiver<int>& rx, std::shared_ptr<ManualClock> clock,
                std::vector<std::string>& events) -> boost::asio::awaitable<void> {
    for (int round = 0; round < 2; ++round) {
      auto which = co_await (rx.ready() || clock->sleep_for(10ms));
      if (which.index() == 1) {
        events.push_back("tick");
        continue;
      }
      while (auto v = rx.try_recv()) events.push_back("value " + std::to_string(*v));
    }
  }(rx, loop.clock(), events));
  loop.run_ready();
  loop.clock()->advance(10ms);
  tx.send(1);
  loop.run_ready();
  EXPECT_EQ(events, (std::vector<std::string>{"tick", "value 1"}));
}

TEST(ChannelTest, CancelledReceiveHandsTheValueBack) {
  // The abort is on its way when the value reaches the waiting receive.
  TestLoop loop;
  auto [tx, rx] = unbounded_channel<int>();
  bool got = false;
  TaskHandle task = loop.spawn([](Receiver<int>& rx, bool& got) -> boost::asio::awaitable<void> {
    co_await rx.recv();
    got = true;
  }(rx, got));
  loop.run_ready();
  task.abort();
  tx.send(9);
  loop.run_ready();
  EXPECT_TRUE(task.is_finished());
  EXPECT_FALSE(got);
  EXPECT_EQ(rx.try_recv(), 9);
}

TEST(ChannelTest, BoundedTrySendReportsFullAndClosed) {
  auto [tx, rx] = bounded_channel<int>(2);
  EXPECT_EQ(tx.try_send(1), SendResult::sent);
  EXPECT_EQ(tx.try_send(2), SendResult::sent);
  EXPECT_EQ(tx.try_send(3), SendResult::full);
  EXPECT_EQ(rx.try_recv(), 1);
  EXPECT_EQ(tx.try_send(4), SendResult::sent);
  rx.close();
  EXPECT_EQ(tx.try_send(5), SendResult::closed);
  EXPECT_EQ(rx.try_recv(), 2);
  EXPECT_EQ(rx.try_recv(), 4);
}

TEST(ChannelTest, BoundedSendTimeoutWaitsForRoomAtMostTheTimeout) {
  struct Case {
    const char* name;
    Clock::Duration room_after;  // when the receiver takes a value; 0 = never
    SendResult expected;
    Clock::Duration finished_at;
  };
  const std::vector<Case> cases = {
      {"room in time", 1s, SendResult::sent, 1s},
      {"no room", 0s, SendResult::full, 3600ms},
      {"receiver closes", -1s, SendResult::closed, 500ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestLoop loop;
    const auto origin = loop.clock()->monotonic();
    auto [tx, rx] = bounded_channel<int>(1);
    ASSERT_EQ(tx.try_send(1), SendResult::sent);
    std::optional<SendResult> result;
    Clock::Duration finished_at{};
    loop.spawn([](BoundedSender<int>& tx, std::shared_ptr<ManualClock> clock, std::optional<SendResult>& result,
                  Clock::Duration& finished_at, Clock::TimePoint origin) -> boost::asio::awaitable<void> {
      result = co_await tx.send_timeout(2, 3600ms, *clock);
      finished_at = clock->monotonic() - origin;
    }(tx, loop.clock(), result, finished_at, origin));
    loop.run_ready();
    if (c.room_after > 0s) {
      loop.advance(c.room_after);
      EXPECT_EQ(rx.try_recv(), 1);
    } else if (c.room_after < 0s) {
      loop.advance(500ms);
      rx.close();
    }
    loop.advance(5s);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(finished_at, c.finished_at);
    if (c.expected == SendResult::sent) {
      EXPECT_EQ(rx.try_recv(), 2);
    }
  }
}

TEST(ChannelTest, BoundedSendWaitsInOrderForRoom) {
  TestLoop loop;
  auto [tx, rx] = bounded_channel<int>(1);
  ASSERT_EQ(tx.try_send(0), SendResult::sent);
  std::vector<bool> results;
  auto sender = [](BoundedSender<int> tx, int v, std::vector<bool>& results) -> boost::asio::awaitable<void> {
    results.push_back(co_await tx.send(v));
  };
  loop.spawn(sender(tx, 1, results));
  loop.spawn(sender(tx, 2, results));
  loop.run_ready();
  EXPECT_TRUE(results.empty());
  std::vector<int> got;
  for (int i = 0; i < 3; ++i) {
    got.push_back(rx.try_recv().value());
    loop.run_ready();
  }
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(results, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace zv::runtime
