#include "core/runtime/trace.hpp"

#include <gtest/gtest.h>

namespace zv::runtime::trace {
namespace {

TEST(Trace, AnEventBelowTheLogLevelIsTakenOnlyWhileACaptureLives) {
  set_level(Level::info);
  EXPECT_FALSE(enabled(Level::debug));
  EXPECT_TRUE(enabled(Level::warn));
  {
    Capture capture;
    EXPECT_TRUE(enabled(Level::trace));
    emit(Level::trace, "test", "seen", {{"n", 1}});
    const auto seen = capture.find("seen");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].field("n"), "1");
  }
  EXPECT_FALSE(enabled(Level::trace));
  Capture later;
  emit(Level::trace, "test", "seen");
  EXPECT_EQ(later.find("seen").size(), 1u);
}

}  // namespace
}  // namespace zv::runtime::trace
