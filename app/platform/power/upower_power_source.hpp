#pragma once
// The power source as UPower tells it on the system bus: its OnBattery property, and the property changes it
// signals. Without UPower on the bus there is no power information.
#include <QDBusConnection>
#include <QDBusMessage>

#include "app/platform/power/power_source.hpp"

namespace zv::app::platform {

class UPowerPowerSource final : public PowerSource {
  Q_OBJECT

 public:
  explicit UPowerPowerSource(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

  std::optional<bool> onMainsPower() override;

 private slots:
  void onPropertiesChanged(const QDBusMessage& message);

 private:
  QDBusConnection bus_;
};

}  // namespace zv::app::platform
