// The built program hosting a real session on a desktop with no tray: a second copy on the same desktop signs in
// to the same account and enters its desktop. Both run, with the development server on loopback, in a network
// namespace of the test's own that has an address besides loopback (which the programs leave out of their
// candidates). The host's main menu (≡) then says who controls it and stops the session with
// "立即断开当前远控", as the tray's item does: the viewer ends the session for good instead of reconnecting.
#include <chrono>

#include <gtest/gtest.h>

#include "app/main/program_namespace_test_support.hpp"
#include "app/main/program_test_support.hpp"

namespace zv::app::shell {
namespace {

using testing::Desktop;
using testing::DesktopProgramItest;

TEST_F(DesktopProgramItest, WithoutATrayTheMainMenusStopEndsAHostedSessionAndTheViewerEndsItForGood) {
  testing::ProgramNamespace space(dir_, "zvdesk-");
  const std::string& ns = space.name();
  ASSERT_FALSE(ns.empty()) << space.problem();
  serverUrl_ = space.serverUrl();

  // No Secret Service: two copies on one keyring would share one device identity.
  makeDesktop(Desktop::noSecretService);
  ASSERT_TRUE(desktopReady(Desktop::noSecretService));
  configure();
  configure({}, "viewer");
  std::chrono::milliseconds mapped{};
  auto host = startOnDesktop(mapped, {}, ns);
  ASSERT_NE(mapped, std::chrono::milliseconds::max()) << log();
  auto viewer = startOnDesktop(mapped, "viewer", ns);
  ASSERT_NE(mapped, std::chrono::milliseconds::max()) << readLog("viewer.log");

  const auto walked = walk("hosted_stop_walk.py", {std::to_string(host->pid()), std::to_string(viewer->pid())}, ns);
  EXPECT_FALSE(walked) << *walked << "\nviewer:\n" << readLog("viewer.log");
  EXPECT_TRUE(endsInOrder(*viewer, "viewer")) << readLog("viewer.log");
  EXPECT_TRUE(endsInOrder(*host)) << log();
}

}  // namespace
}  // namespace zv::app::shell
