#pragma once
// A private D-Bus daemon for tests, its socket and files in a scratch directory: only what a test starts on it is
// there (no service directories, so nothing is started on demand), and every client may talk to every name.
#include <memory>
#include <string>

#include "app/platform/testing/child_process_test_support.hpp"

namespace zv::app::platform::testing {

class PrivateBus {
 public:
  // kind: "session" or "system" (the bus's type; both allow everything).
  explicit PrivateBus(const std::string& kind);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the daemon did not start.
  const std::string& address() const { return address_; }
  // Whether name is on the bus (present) or not, once it is so; false when it never came to be so (waits
  // generously).
  bool hasName(const std::string& name, bool present = true) const;
  // A scratch directory of the bus's own, removed with it.
  const std::string& directory() const { return directory_; }

 private:
  std::string directory_;
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
};

// A stand-in system service from python3-dbusmock's templates ("logind", "upower"; parameters as the template's
// JSON text) on bus, owned by the test.
class DBusMockService {
 public:
  DBusMockService(const PrivateBus& bus, const std::string& busKind, const std::string& templateName,
                  const std::string& parametersJson = {});
  // Whether the service's name is on the bus (waits generously for it); name as the template owns it.
  bool ready(const std::string& serviceName) const;
  // Runs one method of the mock's control interface (org.freedesktop.DBus.Mock) of destination's object at path,
  // through gdbus, with arguments in GVariant text; true when it answered.
  bool call(const std::string& destination, const std::string& path, const std::string& method,
            const std::vector<std::string>& args) const;

 private:
  std::string address_;
  std::unique_ptr<ChildProcess> process_;
};

// The accessibility bus and its registry for the programs of a session bus, as a desktop session starts them.
class AccessibilityBus {
 public:
  AccessibilityBus(const PrivateBus& session, const std::string& display);
  // Whether the launcher owns its name on the session bus, where the programs look for the accessibility bus
  // (waits generously for it).
  bool ready() const;

 private:
  const PrivateBus& session_;
  std::unique_ptr<ChildProcess> launcher_;
};

}  // namespace zv::app::platform::testing
