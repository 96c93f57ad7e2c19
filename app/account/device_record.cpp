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

std::optional<QString> trimmedHardwareModel(const bridge::RemoteDeviceModel& device) {
  return trimmed(device.hardware_model);
}

std::optional<QString> trimmedChipName(const bridge::RemoteDeviceModel& device) { return trimmed(device.chip_name); }

std::optional<QString> hardwareCardSubtitle(const bridge::RemoteDeviceModel& device) {
  return formatCardSubtitle(device.platform, device.hardware_model, device.chip_name, device.os_version);
}

}  // namespace zv::app::account
