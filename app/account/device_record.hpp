#pragma once
// What the device views show of a device record: its platform symbol, its hardware texts and its card caption.
#include <optional>

#include <QString>

#include "app/bridge/remote_device_model.hpp"

namespace zv::app::account {

// The hardware model, trimmed; none when absent or blank.
std::optional<QString> trimmedHardwareModel(const bridge::RemoteDeviceModel& device);
// The chip name, trimmed; none when absent or blank.
std::optional<QString> trimmedChipName(const bridge::RemoteDeviceModel& device);
// The caption of the device's card (formatCardSubtitle of its platform, model, chip and system version).
std::optional<QString> hardwareCardSubtitle(const bridge::RemoteDeviceModel& device);

}  // namespace zv::app::account
