#include "core/rtc/datagram_queue.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <string>

#include "core/runtime/test_loop.hpp"

namespace zv::rtc {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct Fixture {
  runtime::TestLoop loop;
  std::vector<std::string> got;
  std::shared_ptr<DatagramQueue> queue = DatagramQueue::create(loop.executor(), [this](auto d) {
    got.emplace_back(d.begin(), d.end());
  });
};

TEST(DatagramQueue, DeliversInOrderWithDatagramBoundariesKept) {
  Fixture f;
  for (const char* s : {"a", "", "bcd", "efghij"}) f.queue->push(bytes_of(s));
  EXPECT_TRUE(f.got.empty());  // nothing runs before the executor does
  f.loop.run_ready();
  f.queue->push(bytes_of("k"));
  f.loop.run_ready();
  EXPECT_EQ(f.got, (std::vector<std::string>{"a", "", "bcd", "efghij", "k"}));
}

TEST(DatagramQueue, DeferredPushesWaitForFlushAndKeepOrderWithPostedOnes) {
  Fixture f;
  f.queue->push(bytes_of("posted"));
  boost::asio::post(f.loop.executor(), [&] {
    f.queue->push_deferred(bytes_of("deferred"));
    f.queue->flush();
  });
  f.loop.run_ready();
  EXPECT_EQ(f.got, (std::vector<std::string>{"posted", "deferred"}));
}

TEST(DatagramQueue, PushesFromInsideTheSinkFollowInALaterTurn) {
  runtime::TestLoop loop;
  std::vector<std::string> got;
  std::shared_ptr<DatagramQueue> queue;
  queue = DatagramQueue::create(loop.executor(), [&](std::span<const std::uint8_t> d) {
    got.emplace_back(d.begin(), d.end());
    if (got.size() < 3) {
      queue->push(bytes_of("again"));
      queue->flush();  // nested: the outer delivery goes on
    }
  });
  queue->push(bytes_of("first"));
  loop.run_ready();
  EXPECT_EQ(got, (std::vector<std::string>{"first", "again", "again"}));
  queue.reset();
}

TEST(DatagramQueue, CloseDropsQueuedAndLaterDatagramsEvenFromInsideTheSink) {
  runtime::TestLoop loop;
  std::vector<std::string> got;
  std::shared_ptr<DatagramQueue> queue;
  queue = DatagramQueue::create(loop.executor(), [&](std::span<const std::uint8_t> d) {
    got.emplace_back(d.begin(), d.end());
    queue->close();
  });
  queue->push(bytes_of("one"));
  queue->push(bytes_of("two"));
  loop.run_ready();
  queue->push(bytes_of("three"));
  loop.run_ready();
  EXPECT_EQ(got, (std::vector<std::string>{"one"}));
  queue.reset();
}

}  // namespace
}  // namespace zv::rtc
