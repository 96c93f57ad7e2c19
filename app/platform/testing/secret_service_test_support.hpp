#pragma once
// A Secret Service for tests: a private D-Bus session bus and gnome-keyring on it, with every file of theirs in a
// scratch directory. The shared session is the test process's own: the process's session bus is pointed at it
// when it starts, so one session serves the whole test process (Qt keeps its first session-bus connection), and
// its keyring is unlocked with a throw-away password. A test that starts programs may make sessions of their own
// as the desktops it means, for those programs alone. The keyring can be stopped and started again over the same
// files, to see what a call made meanwhile left.
#include <memory>
#include <string>

#include "app/platform/testing/child_process_test_support.hpp"
#include "app/platform/testing/private_bus_test_support.hpp"

namespace zv::app::platform::testing {

class SecretServiceSession {
 public:
  enum class Keyring {
    unlocked,  // a default keyring, unlocked as a login does
    none,      // no keyring made yet, as on a fresh account: the first item stored asks for a new keyring
  };
  // The process's one session, started on first use.
  static SecretServiceSession& shared();
  // A session of its own, on a bus of its own; the process's session bus is left as it is.
  explicit SecretServiceSession(Keyring keyring);
  ~SecretServiceSession();
  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;

  // Whether the Secret Service owns its name on the bus (waits generously for it).
  bool ready() const;
  // Ends the keyring and waits until its name is gone from the bus.
  void stopKeyring();
  void startKeyring();
  // Locks the default keyring, as a screen lock or a timeout does; true once the keyring says it is locked.
  bool lockKeyring() const;
  // The session bus it serves on, where a test may put other services of the desktop.
  const PrivateBus& bus() const { return bus_; }

 private:
  struct Shared {};
  explicit SecretServiceSession(Shared);
  std::vector<std::string> environment() const;

  Keyring keyring_ = Keyring::unlocked;
  PrivateBus bus_{"session"};
  std::string directory_;
  std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace zv::app::platform::testing
