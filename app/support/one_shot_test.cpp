// One-shot hand-over: the first resolution wins, before or after the await, and a dropped promise resumes its
// waiter with no value.
#include "app/support/one_shot.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

namespace zv::app::support {
namespace {

QCoro::Task<> record(Future<std::string> future, std::optional<std::optional<std::string>>* out) {
  *out = co_await future;
}

TEST(OneShot, TheFirstResolutionWins) {
  std::optional<std::optional<std::string>> got;
  Promise<std::string> promise;
  record(promise.future(), &got);
  EXPECT_FALSE(got.has_value());
  promise.resolve("answer");
  promise.resolve("late");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::optional<std::string>("answer"));
}

TEST(OneShot, AValueResolvedBeforeTheAwaitIsThere) {
  std::optional<std::optional<std::string>> got;
  Promise<std::string> promise;
  promise.resolve("early");
  record(promise.future(), &got);
  EXPECT_EQ(*got, std::optional<std::string>("early"));
}

TEST(OneShot, ADroppedPromiseResumesWithNoValue) {
  std::optional<std::optional<std::string>> got;
  {
    Promise<std::string> promise;
    record(promise.future(), &got);
    Promise<std::string> other;
    promise = std::move(other);  // the first state is abandoned here
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, std::nullopt);
    got.reset();
    record(promise.future(), &got);
  }
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::nullopt);
}

}  // namespace
}  // namespace zv::app::support
