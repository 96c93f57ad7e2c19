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

}  // namespace
}  // namespace zv
