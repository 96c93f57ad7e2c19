#include "core/runtime/oneshot.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/runtime/test_loop.hpp"

namespace zv::runtime {
namespace {

TEST(OneshotTest, DeliversOneValueOrTheSendersAbsence) {
  struct Case {
    const char* name;
    bool send;
    std::optional<std::string> expected;
  };
  for (const Case& c : {Case{"sent", true, "reply"}, Case{"sender gone", false, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    TestLoop loop;
    auto [tx, rx] = oneshot<std::string>();
    std::optional<std::optional<std::string>> got;
    loop.spawn([](OneshotReceiver<std::string>& rx,
                  std::optional<std::optional<std::string>>& got) -> boost::asio::awaitable<void> {
      got = co_await rx.recv();
    }(rx, got));
    loop.run_ready();
    EXPECT_FALSE(got.has_value());
    if (c.send) {
      EXPECT_TRUE(tx.send("reply"));
    } else {
      auto gone = std::move(tx);
    }
    loop.run_ready();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
    EXPECT_EQ(rx.try_recv(), std::nullopt);  // nothing more ever comes
  }
}

TEST(OneshotTest, SenderIsUsedUpAndFailsWithoutReceiver) {
  auto [tx, rx] = oneshot<int>();
  EXPECT_FALSE(tx.is_closed());
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.send(2));
  EXPECT_EQ(rx.try_recv(), 1);

  auto [tx2, rx2] = oneshot<int>();
  { auto gone = std::move(rx2); }
  EXPECT_TRUE(tx2.is_closed());
  EXPECT_FALSE(tx2.send(3));
}

}  // namespace
}  // namespace zv::runtime
