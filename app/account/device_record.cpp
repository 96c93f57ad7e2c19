#include "app/account/device_record.hpp"

#include "app/account/device_hardware_info.hpp"

namespace zv::app::account {
namespace {

std::optional<QString> trimmed(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString t = text->trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

}  // namespace

QString platformIcon(const bridge::RemoteDeviceModel& device) {
  const QString p = device.platform.toLower();
  if (p == u"macos") return QStringLiteral("laptopcomputer");
  if (p == u"windows") return QStringLiteral("pc");
  if (p == u"ios") return QStringLiteral("iphone");
  return QStringLiteral("desktopcomputer");
}

std::optional<QString> trimmedHardwareModel(const bridge::RemoteDeviceModel& device) {
  return trimmed(device.hardware_model);
}

std::optional<QString> trimmedChipName(const bridge::RemoteDeviceModel& device) { return trimmed(device.chip_name); }

std::optional<QString> hardwareCardSubtitle(const bridge::RemoteDeviceModel& device) {
  return formatCardSubtitle(device.platform, device.hardware_model, device.chip_name, device.os_version);
}

}  // namespace zv::app::account
