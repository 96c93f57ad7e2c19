// Observable values: observers hear of real changes only, and not after their context is gone.
#include "app/support/property.hpp"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace zv::app::support {
namespace {

TEST(Property, TellsItsLiveObserversOfRealChanges) {
  Property<int> value(1);
  std::vector<int> seen;
  auto context = std::make_unique<QObject>();
  value.observe(context.get(), [&](const int& v) { seen.push_back(v); });
  value.set(1);
  value.set(2);
  value.update([](int& v) { v += 10; });
  context.reset();
  value.set(3);
  EXPECT_EQ(seen, (std::vector<int>{2, 12}));
  EXPECT_EQ(value.get(), 3);
}

TEST(Property, WritesThroughEveryAssignmentOnceItHasAWriteThrough) {
  Property<int> value(1);
  value.set(2);
  std::vector<int> written;
  value.setWriteThrough([&](const int& v) { written.push_back(v); });
  value.set(2);
  value.set(3);
  value.update([](int& v) { v *= 2; });
  EXPECT_EQ(written, (std::vector<int>{2, 3, 6})) << "an unchanged value is written again; nothing before install";
}

}  // namespace
}  // namespace zv::app::support
