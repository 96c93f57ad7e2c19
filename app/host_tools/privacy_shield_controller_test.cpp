// The shield's states on a double of its windows: on, off, on again, monitor changes on and off, and the
// numbers the capture reads.
#include <gtest/gtest.h>

#include "app/host_tools/privacy_shield_controller.hpp"
#include "app/platform/privacy_shield/fake_shield_windows.hpp"

namespace zv::app::host_tools {
namespace {

using Ids = std::vector<std::uint32_t>;
using Log = std::vector<std::string>;

TEST(PrivacyShieldController, FollowsItsStates) {
  auto windows = std::make_shared<platform::FakeShieldWindows>();
  PrivacyShieldController shield(windows);
  int first = 0, second = 0;

  shield.enable([&] { ++first; });
  EXPECT_TRUE(shield.isShieldEnabled());
  EXPECT_EQ(shield.shieldWindowNumbers(), (Ids{100, 101}));
  EXPECT_EQ(shield.activeShieldWindowNumbers(), (Ids{100, 101}));
  EXPECT_EQ(first, 1);

  // A third monitor: all new windows, opened before the old ones close, and the handler again.
  windows->log.clear();
  windows->changeMonitors(3);
  EXPECT_EQ(windows->log, (Log{"open 102", "open 103", "open 104", "close 100", "close 101"}));
  EXPECT_EQ(shield.activeShieldWindowNumbers(), (Ids{102, 103, 104}));
  EXPECT_EQ(first, 2);

  // On again: the new handler replaces the old.
  shield.enable([&] { ++second; });
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(windows->up().size(), 3u);

  shield.disable();
  EXPECT_FALSE(shield.isShieldEnabled());
  EXPECT_TRUE(windows->up().empty());
  EXPECT_TRUE(shield.shieldWindowNumbers().empty());
  EXPECT_TRUE(shield.activeShieldWindowNumbers().empty());
  EXPECT_FALSE(windows->observed());
  EXPECT_EQ(second, 1);

  // Off: a monitor change and a second disable change nothing.
  windows->changeMonitors(1);
  shield.disable();
  EXPECT_TRUE(windows->up().empty());
}

TEST(PrivacyShieldController, WithoutMonitorsTheHandlerStillHears) {
  auto windows = std::make_shared<platform::FakeShieldWindows>();
  windows->monitors = 0;
  PrivacyShieldController shield(windows);
  int calls = 0;
  shield.enable([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(shield.activeShieldWindowNumbers().empty());
}

}  // namespace
}  // namespace zv::app::host_tools
