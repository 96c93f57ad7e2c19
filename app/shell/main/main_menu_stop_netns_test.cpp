// The built program hosting a real session on a desktop with no tray: a second copy on the same desktop signs in
// to the same account and enters its desktop. Both run, with the development server on loopback, in a network
// namespace of the test's own that has an address besides loopback (which the programs leave out of their
// candidates). The host's main menu (≡) then says who controls it and stops the session with
// "立即断开当前远控", as the tray's item does: the viewer ends the session for good instead of reconnecting.
#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "app/shell/main/program_test_support.hpp"
#include "core/ice/test_support/netns.hpp"

namespace zv::app::shell {
namespace {

using testing::Desktop;
using testing::DesktopProgramItest;

TEST_F(DesktopProgramItest, WithoutATrayTheMainMenusStopEndsAHostedSessionAndTheViewerEndsItForGood) {
  ice::testing::Namespaces namespaces("zvdesk-");
  const std::string ns = namespaces.add("n");
  ASSERT_FALSE(ns.empty()) << "needs root and the ip tool";
  // A veth pair with both ends inside: the one address the programs offer each other.
  ASSERT_TRUE(ice::testing::Namespaces::setup({"ip -n " + ns + " link add zvd0 type veth peer name zvd1",
                                               "ip -n " + ns + " addr add 10.77.90.1/24 dev zvd0",
                                               "ip -n " + ns + " link set zvd0 up", "ip -n " + ns + " link set zvd1 up"}));
  std::optional<devserver::testing::RunningServer> server;
  std::filesystem::create_directories(dir_ / "namespace");
  ASSERT_EQ(ice::testing::run_in_namespace(ns, [&] {
              server.emplace(devserver::testing::loopback_server_setup(dir_ / "namespace", false).options);
            }),
            "");
  serverUrl_ = "http://127.0.0.1:" + std::to_string(server->port());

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
