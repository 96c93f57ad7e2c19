#include "core/runtime/error.hpp"

#include <gtest/gtest.h>

namespace zv {
namespace {

Result<int> half(int value) {
  if (value % 2 != 0) return fail("odd");
  return value / 2;
}

TEST(ErrorTest, ResultCarriesValueOrMessage) {
  EXPECT_EQ(half(4).value(), 2);
  ASSERT_FALSE(half(3).has_value());
  EXPECT_EQ(half(3).error().message, "odd");
}

// Results compare as std::expected does: equal values, or equal failures.
TEST(ErrorTest, ResultsCompareByValueOrFailure) {
  EXPECT_EQ(half(4), half(4));
  EXPECT_EQ(half(3), half(5));
  EXPECT_NE(half(3), half(4));
  EXPECT_NE(half(3), Result<int>(fail("even")));
  EXPECT_EQ(half(4), 2);
  EXPECT_NE(half(3), 1);
  EXPECT_EQ(half(3), fail("odd"));
  EXPECT_NE(half(4), fail("odd"));
  EXPECT_EQ(Status(), Status());
  EXPECT_NE(Status(), Status(fail("odd")));
}

}  // namespace
}  // namespace zv
