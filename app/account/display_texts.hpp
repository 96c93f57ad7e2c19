#pragma once
// How the views show a few shared records: debug-log levels, paths under a home folder, a remote display, the
// power actions among the quick tools. Pure functions; any thread.
#include <optional>

#include <QString>

#include "app/bridge/remote_tool_records.hpp"
#include "app/bridge/service_records.hpp"

namespace zv::app::account {

struct Rgb {
  double red = 0;
  double green = 0;
  double blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A level from its raw value ("INFO", "NET", ...), matched exactly.
std::optional<bridge::ZVDebugLogEntry::Level> levelFromRaw(const QString& raw);
// "系统", "网络", "串流", "工具", "提示", "异常".
QString levelDisplayLabel(bridge::ZVDebugLogEntry::Level level);
// sRGB, fully opaque.
Rgb levelAccentColor(bridge::ZVDebugLogEntry::Level level);

// A path inside a user's home folder as "~/..." ("~" for the folder itself), whoever the user is: "/home/<user>"
// here, "/Users/<user>" on a peer that reports macOS paths. Anything else unchanged.
QString prettyPath(const QString& path);

// The display's name trimmed, or "显示器 <index>" when blank.
QString displayName(const bridge::RemoteDisplayItem& display);
// "<width>×<height>".
QString resolutionText(const bridge::RemoteDisplayItem& display);

// Lock screen, sleep, restart and shut down.
bool isPowerAction(bridge::ZVQuickToolKind kind);

}  // namespace zv::app::account
