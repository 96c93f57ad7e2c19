#pragma once
// A Secret Service for tests: a private D-Bus session bus and gnome-keyring on it, unlocked with a throw-away
// password, with every file of theirs in a scratch directory. The process's session bus is pointed at it when
// it starts, so one session serves the whole test process (Qt keeps its first session-bus connection). The
// keyring can be stopped and started again over the same files, to see what a call made meanwhile left.
#include <memory>
#include <string>

#include "app/platform/testing/child_process_test_support.hpp"
#include "app/platform/testing/private_bus_test_support.hpp"

namespace zv::app::platform::testing {

class SecretServiceSession {
 public:
  // The process's one session, started on first use.
  static SecretServiceSession& shared();
  ~SecretServiceSession();
  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;

  // Whether the Secret Service owns its name on the bus (waits generously for it).
  bool ready() const;
  // Ends the keyring and waits until its name is gone from the bus.
  void stopKeyring();
  void startKeyring();
  // The session bus it serves on, where a test may put other services of the desktop.
  const PrivateBus& bus() const { return bus_; }

 private:
  SecretServiceSession();
  std::vector<std::string> environment() const;

  PrivateBus bus_{"session"};
  std::string directory_;
  std::unique_ptr<ChildProcess> keyring_;
};

}  // namespace zv::app::platform::testing
