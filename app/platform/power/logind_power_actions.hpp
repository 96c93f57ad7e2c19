#pragma once
// The power actions as logind's (org.freedesktop.login1.Manager on the system bus: CanSuspend, Suspend, Reboot,
// PowerOff), never interactive: where the system would have to ask for a password, the action is refused.
#include <QDBusConnection>

#include "app/platform/power/power_actions.hpp"

namespace zv::app::platform {

class LogindPowerActions final : public PowerActions {
 public:
  explicit LogindPowerActions(QDBusConnection bus = QDBusConnection::systemBus());

  std::expected<void, std::string> canSleep() override;
  std::expected<void, std::string> sleep() override;
  std::expected<void, std::string> restart() override;
  std::expected<void, std::string> shutDown() override;

  static constexpr int kCallTimeoutMs = 5000;

 private:
  std::expected<void, std::string> act(const char* method);

  QDBusConnection bus_;
};

}  // namespace zv::app::platform
