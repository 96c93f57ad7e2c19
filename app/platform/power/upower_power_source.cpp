#include "app/platform/power/upower_power_source.hpp"

#include <QDBusReply>
#include <QDBusVariant>

namespace zv::app::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.UPower");
const QString kPath = QStringLiteral("/org/freedesktop/UPower");
constexpr int kCallTimeoutMs = 2000;

}  // namespace

UPowerPowerSource::UPowerPowerSource(QDBusConnection bus, QObject* parent)
    : PowerSource(parent), bus_(std::move(bus)) {
  bus_.connect(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
               QStringLiteral("PropertiesChanged"), this, SLOT(onPropertiesChanged(QDBusMessage)));
}

std::optional<bool> UPowerPowerSource::onMainsPower() {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("Get"));
  call << kService << QStringLiteral("OnBattery");
  const QDBusReply<QDBusVariant> reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
  if (!reply.isValid()) return std::nullopt;
  const QVariant onBattery = reply.value().variant();
  if (onBattery.typeId() != QMetaType::Bool) return std::nullopt;
  return !onBattery.toBool();
}

void UPowerPowerSource::onPropertiesChanged(const QDBusMessage&) { emit changed(); }

}  // namespace zv::app::platform
