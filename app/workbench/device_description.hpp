#pragma once
// How this machine describes itself to the server when it signs in and registers its presence: its name, the
// platform and role codes, its system version and the primary screen's size in logical pixels.
#include <optional>

#include <QSize>
#include <QString>

#include "app/bridge/core_service.hpp"

namespace zv::app::workbench {

// Platform 4 ("linux") and role 2 (host and client).
inline constexpr std::uint8_t kPlatformCode = 4;
inline constexpr std::uint8_t kRoleCode = 2;

// hostName blank: "MacBook Pro"; no screen: 1920 x 1080; sizes beyond 16 bits are held at 65535.
bridge::SavedPresenceSpec describeDevice(const QString& hostName, const QString& osVersion,
                                         std::optional<QSize> primaryScreen);
// The description now: this host's name, the detected system version, the primary screen (QtGui).
bridge::SavedPresenceSpec currentDeviceDescription();

}  // namespace zv::app::workbench
