#include "app/workbench/device_description.hpp"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>

#include "app/account/device_hardware_info.hpp"

namespace zv::app::workbench {
namespace {

std::uint16_t sixteenBits(int value) { return static_cast<std::uint16_t>(std::clamp(value, 0, 65535)); }

}  // namespace

bridge::SavedPresenceSpec describeDevice(const QString& hostName, const QString& osVersion,
                                         std::optional<QSize> primaryScreen) {
  bridge::SavedPresenceSpec spec;
  spec.deviceName = hostName.trimmed().isEmpty() ? QStringLiteral("MacBook Pro") : hostName;
  spec.platformCode = kPlatformCode;
  spec.roleCode = kRoleCode;
  spec.osVersion = osVersion;
  const QSize size = primaryScreen.value_or(QSize(1920, 1080));
  spec.screenWidth = sixteenBits(size.width());
  spec.screenHeight = sixteenBits(size.height());
  return spec;
}

bridge::SavedPresenceSpec currentDeviceDescription() {
  std::optional<QSize> screen;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (const QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->geometry().size();
  }
  return describeDevice(QSysInfo::machineHostName(), account::currentHardwareInfo().osVersion, screen);
}

}  // namespace zv::app::workbench
