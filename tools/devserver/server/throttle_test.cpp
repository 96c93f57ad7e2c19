#include "tools/devserver/server/throttle.hpp"

#include <gtest/gtest.h>

namespace zv::devserver {
namespace {

TEST(Throttle, LocksAKeyAfterItsEventsWithinTheWindow) {
  Throttle t({3, 100, 50, 10});
  t.record("k", 0);
  t.record("k", 10);
  EXPECT_FALSE(t.retry_after("k", 10));
  t.record("k", 20);
  EXPECT_EQ(t.retry_after("k", 20), 50);
  EXPECT_EQ(t.retry_after("k", 60), 10);
  EXPECT_FALSE(t.retry_after("k", 70));
  EXPECT_FALSE(t.retry_after("other", 20)) << "keys are counted apart";

  // Events further apart than the window never add up to a lock.
  for (std::int64_t now = 1000; now < 2000; now += 60) t.record("slow", now);
  EXPECT_FALSE(t.retry_after("slow", 2000));
}

TEST(Throttle, AFullTableRefusesNewKeysUntilTheSweep) {
  Throttle t({3, 100, 50, 2});
  t.record("a", 0);
  t.record("b", 0);
  EXPECT_EQ(t.retry_after("c", 0), 50) << "a stranger cannot grow the table";
  t.record("c", 0);
  EXPECT_FALSE(t.retry_after("a", 0)) << "known keys go on as before";
  t.sweep(99);
  EXPECT_EQ(t.retry_after("c", 99), 50);
  t.sweep(100);
  EXPECT_FALSE(t.retry_after("c", 100));
}

}  // namespace
}  // namespace zv::devserver
