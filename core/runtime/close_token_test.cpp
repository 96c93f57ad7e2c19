#include "core/runtime/close_token.hpp"

#include <gtest/gtest.h>

#include "core/runtime/test_loop.hpp"

namespace zv::runtime {
namespace {

TEST(CloseTokenTest, ClosingAnyCopyEndsEveryWaitNowAndLater) {
  TestLoop loop;
  CloseToken token;
  const CloseToken copy = token;
  int ended = 0;
  auto waiter = [](CloseToken token, int& ended) -> boost::asio::awaitable<void> {
    co_await token.wait();
    ++ended;
  };
  loop.spawn(waiter(token, ended));
  loop.spawn(waiter(token, ended));
  loop.run_ready();
  EXPECT_EQ(ended, 0);
  EXPECT_FALSE(token.is_closed());

  copy.close();
  copy.close();
  loop.run_ready();
  EXPECT_EQ(ended, 2);
  EXPECT_TRUE(token.is_closed());

  loop.spawn(waiter(token, ended));
  loop.run_ready();
  EXPECT_EQ(ended, 3);
}

TEST(CloseTokenTest, AbortedWaitLeavesTheTokenUsable) {
  TestLoop loop;
  CloseToken token;
  int ended = 0;
  auto waiter = [](CloseToken token, int& ended) -> boost::asio::awaitable<void> {
    co_await token.wait();
    ++ended;
  };
  TaskHandle aborted = loop.spawn(waiter(token, ended));
  loop.spawn(waiter(token, ended));
  loop.run_ready();
  aborted.abort();
  loop.run_ready();
  token.close();
  loop.run_ready();
  EXPECT_TRUE(aborted.is_finished());
  EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace zv::runtime
