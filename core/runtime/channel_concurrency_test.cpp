// Channels under real threads: producers on other threads and on the runtime's workers, one consumer task.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "core/runtime/channel.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/runtime.hpp"

namespace zv::runtime {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<Runtime> make_runtime() { return std::move(Runtime::create(4, "zv-core-worker").value()); }

boost::asio::awaitable<void> collect(Receiver<int> rx, std::promise<std::vector<int>>& result) {
  std::vector<int> got;
  while (auto v = co_await rx.recv()) got.push_back(*v);
  result.set_value(std::move(got));
}

// Producer p sent p * each + 0 .. p * each + each - 1; each producer's values must arrive in its own order.
void expect_each_in_order(const std::vector<int>& got, int producers, int each) {
  ASSERT_EQ(got.size(), static_cast<std::size_t>(producers * each));
  std::vector<int> next(producers, 0);
  for (int v : got) EXPECT_EQ(v % each, next[v / each]++);
}

TEST(ChannelConcurrencyTest, ManyProducersOneConsumerLoseNothingAndSeeTheEnd) {
  auto rt = make_runtime();
  constexpr int kProducers = 8;
  constexpr int kEach = 2000;
  auto [tx, rx] = unbounded_channel<int>();
  std::promise<std::vector<int>> result;
  rt->spawn(collect(std::move(rx), result));

  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers / 2; ++p) {
    threads.emplace_back([tx = tx, p] {
      for (int i = 0; i < kEach; ++i) tx.send(p * kEach + i);
    });
  }
  for (int p = kProducers / 2; p < kProducers; ++p) {
    rt->spawn([](Sender<int> tx, int p) -> boost::asio::awaitable<void> {
      for (int i = 0; i < kEach; ++i) {
        tx.send(p * kEach + i);
        if (i % 100 == 0) co_await system_clock()->sleep_for(0ms);
      }
    }(tx, p));
  }
  { auto last = std::move(tx); }
  for (auto& t : threads) t.join();

  std::vector<int> got = result.get_future().get();
  expect_each_in_order(got, kProducers, kEach);
}

TEST(ChannelConcurrencyTest, BoundedChannelDeliversEverythingWithWaitingSenders) {
  auto rt = make_runtime();
  auto [tx, rx] = bounded_channel<int>(4);
  constexpr int kSenders = 6;
  constexpr int kEach = 500;
  std::promise<std::vector<int>> result;
  rt->spawn(collect(std::move(rx), result));
  for (int s = 0; s < kSenders; ++s) {
    rt->spawn([](BoundedSender<int> tx, int s) -> boost::asio::awaitable<void> {
      for (int i = 0; i < kEach; ++i) {
        const bool sent = co_await tx.send(s * kEach + i);
        EXPECT_TRUE(sent);
      }
    }(tx, s));
  }
  { auto last = std::move(tx); }
  std::vector<int> got = result.get_future().get();
  expect_each_in_order(got, kSenders, kEach);
}

}  // namespace
}  // namespace zv::runtime
