// The requests over a scripted probe and help on a virtual clock: asking opens the help only for what is still
// missing, a refused screen read opens its help 0.35 s later unless it was granted meanwhile, and a reset makes
// the probes forget off the main thread before input control is asked for again 0.2 s later.
#include "app/platform/permissions/permission_requests.hpp"

#include <gtest/gtest.h>

#include "app/platform/permissions/fake_permission_help.hpp"
#include "app/platform/permissions/fake_permission_probe.hpp"
#include "app/support/testing.hpp"
#include "app/support/virtual_clock.hpp"

namespace zv::app::platform {
namespace {

using namespace std::chrono_literals;
using Opened = std::vector<std::string>;

struct Requests : ::testing::Test {
  support::VirtualClock clock;
  FakePermissionProbe probe;
  FakePermissionHelp help;
  PermissionRequests requests{probe, help};
};

TEST_F(Requests, AskingForInputControlOpensItsHelpOnlyWhileItIsMissing) {
  EXPECT_TRUE(requests.hasInputControl(true));
  EXPECT_EQ(help.opened, Opened{});
  probe.input = false;
  EXPECT_FALSE(requests.hasInputControl(false));
  EXPECT_EQ(help.opened, Opened{});
  EXPECT_FALSE(requests.hasInputControl(true));
  EXPECT_EQ(help.opened, Opened{"input"});
}

TEST_F(Requests, ARefusedScreenReadOpensItsHelpAMomentLaterIfStillRefused) {
  support::testing::await(requests.requestScreenCapture());
  clock.advance(1s);
  EXPECT_EQ(help.opened, Opened{}) << "granted: nothing to open";

  probe.screen = false;
  support::testing::await(requests.requestScreenCapture());
  clock.advance(349ms);
  EXPECT_EQ(help.opened, Opened{});
  clock.advance(1ms);
  EXPECT_EQ(help.opened, Opened{"screen"});

  support::testing::await(requests.requestScreenCapture());
  probe.screen = true;  // granted meanwhile
  clock.advance(1s);
  EXPECT_EQ(help.opened, Opened{"screen"});
}

TEST_F(Requests, AResetForgetsOffTheMainThreadThenAsksForInputControlAgain) {
  probe.input = false;
  support::testing::await(requests.resetGrants());
  EXPECT_EQ(probe.forgotten.load(), 1);
  clock.advance(199ms);
  EXPECT_EQ(help.opened, Opened{});
  clock.advance(1ms);
  EXPECT_EQ(help.opened, Opened{"input"});
}

}  // namespace
}  // namespace zv::app::platform
