// The probes against a real X server: Xvfb grants both; a display that is not there, or a server that went away,
// grants neither.
#include "app/platform/permissions/x11_permission_probe.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform {
namespace {

TEST(X11PermissionProbe, AnXServerWithXTestGrantsBoth) {
  testing::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.ready());
  X11PermissionProbe probe(xvfb.display());
  EXPECT_TRUE(probe.screenCaptureGranted());
  EXPECT_TRUE(probe.inputControlGranted());
  EXPECT_TRUE(probe.displayReachable());
  // Forgetting drops the connection; the next probe opens a new one and gets the same answers.
  probe.forgetGrants();
  EXPECT_TRUE(probe.inputControlGranted());
  EXPECT_TRUE(probe.screenCaptureGranted());
}

TEST(X11PermissionProbe, NoDisplayGrantsNeither) {
  X11PermissionProbe probe(":4095");
  EXPECT_FALSE(probe.screenCaptureGranted());
  EXPECT_FALSE(probe.inputControlGranted());
  EXPECT_FALSE(probe.displayReachable());
}

TEST(X11PermissionProbe, AServerThatWentAwayGrantsNothing) {
  std::unique_ptr<X11PermissionProbe> probe;
  {
    testing::XvfbServer server;
    ASSERT_TRUE(server.ready());
    probe = std::make_unique<X11PermissionProbe>(server.display());
    ASSERT_TRUE(probe->screenCaptureGranted());
  }
  EXPECT_FALSE(probe->screenCaptureGranted());
  EXPECT_FALSE(probe->inputControlGranted());
}

}  // namespace
}  // namespace zv::app::platform
