#include "core/turn/client/coturn_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace zv::turn::testing {
namespace {

// A test that dies (a crash, an abort) runs no destructor: the server it started must go with it rather than
// stay behind holding its port.
TEST(ChildProcess, EndsWithTheThreadThatStartedIt) {
  std::optional<ChildProcess> child;
  std::thread([&] { child.emplace(std::vector<std::string>{"/bin/sleep", "30"}); }).join();
  ASSERT_TRUE(child->started());
  EXPECT_EQ(child->wait(), -1) << "it ran to its normal end instead of being killed";
}

TEST(ChildProcess, AProgramThatCannotRunIsNotStarted) {
  ChildProcess child({"/nonexistent/zv-no-such-program"});
  EXPECT_FALSE(child.started());
}

}  // namespace
}  // namespace zv::turn::testing
