#pragma once
// The texts the device inspector makes of a device record: its hardware model and chip, its system, its
// platform's name and its client version. Pure functions; this machine's own values come in as arguments.
#include <optional>

#include <QString>

#include "app/bridge/core_service.hpp"

namespace zv::app::tools_sheets {

enum class HardwareText { model, chip };
// The record's trimmed model or chip; for this machine's own record its detected one; none when nothing is known.
std::optional<QString> resolvedHardwareText(const bridge::RemoteDeviceModel& record, HardwareText which,
                                            bool isThisMachine, const bridge::ZVDeviceHardwareInfo& local);
// "macOS", "iOS" or "iPadOS" (an "ios" device with "ipad" in its shown name or model), "Android", "Windows", "Linux";
// any other platform text as written.
QString platformDisplayName(const QString& platform, const QString& shownName,
                            const std::optional<QString>& trimmedModel);
// The system version without "Version " and a " (...)" build note, with the platform's name in front unless the
// version names its system itself; the platform's name alone when no version is known.
QString systemVersionText(const bridge::RemoteDeviceModel& record, const QString& shownName);
// The reported version with a lower-case "v" in front; this machine's own label when its record has none;
// "未上报" otherwise.
QString clientVersionText(const bridge::RemoteDeviceModel& record, bool isThisMachine, const QString& localLabel);

}  // namespace zv::app::tools_sheets
