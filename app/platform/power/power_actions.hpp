#pragma once
// The machine's power actions: sleep, restart and shut down. Each call blocks for at most its time limit (any
// thread but the main thread); an error tells the system's reason.
#include <expected>
#include <string>

namespace zv::app::platform {

class PowerActions {
 public:
  virtual ~PowerActions() = default;
  // Whether the machine may be put to sleep now, without asking anyone.
  virtual std::expected<void, std::string> canSleep() = 0;
  virtual std::expected<void, std::string> sleep() = 0;
  virtual std::expected<void, std::string> restart() = 0;
  virtual std::expected<void, std::string> shutDown() = 0;
};

}  // namespace zv::app::platform
