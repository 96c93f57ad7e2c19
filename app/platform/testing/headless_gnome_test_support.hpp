#pragma once
// GNOME's compositor for tests: mutter headless with one virtual monitor and its Wayland socket, PipeWire and
// WirePlumber, all on a private session bus in a private runtime folder; with the portal, the desktop portal and
// its GNOME backend too (their dialogs show on the compositor's screen). The test process is pointed at them
// (its session bus and PipeWire's runtime folder), so the backends under test find them as they would a desktop.
#include <memory>
#include <string>

#include "app/platform/testing/child_process_test_support.hpp"
#include "app/platform/testing/pipewire_session_test_support.hpp"
#include "app/platform/testing/private_bus_test_support.hpp"

namespace zv::app::platform::testing {

class HeadlessGnome {
 public:
  HeadlessGnome(int width, int height, bool withPortal = false);
  ~HeadlessGnome();
  HeadlessGnome(const HeadlessGnome&) = delete;
  HeadlessGnome& operator=(const HeadlessGnome&) = delete;

  // Empty when the desktop did not come up; problem() says why.
  const std::string& waylandSocket() const { return socket_; }
  const std::string& problem() const { return problem_; }
  // The desktop's session bus, for what else runs on the desktop.
  const PrivateBus& bus() const { return *bus_; }

  // What the desktop's user does who withdraws the screen: the portal's kept grants of screen casts are deleted
  // from its permission store, the portal forgets those of its running sessions (it starts afresh), and every
  // cast that runs is ended (its PipeWire node destroyed, as the compositor does when it stops a cast). False when
  // any of it could not be done.
  bool withdrawScreenCasts();

 private:
  bool startPortal();

  std::string folder_;
  std::string socket_;
  std::string problem_;
  std::unique_ptr<PrivateBus> bus_;
  std::vector<std::string> env_;
  std::unique_ptr<PipeWireSession> pipewire_;
  std::unique_ptr<ChildProcess> mutter_;
  std::unique_ptr<ChildProcess> permissionStore_, portalBackend_, portal_;
};

}  // namespace zv::app::platform::testing
