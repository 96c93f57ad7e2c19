#pragma once
// The settings window's tabs and the window's rules over them: the raw values (which are the titles), the tabs
// the bar offers, the badge each carries, when the permission flags are polled and when showing the window starts
// a silent update check. Pure.
#include <array>
#include <optional>
#include <vector>

#include <QString>

#include "app/update/update_state.hpp"

namespace zv::app::settings {

enum class SettingsTab { general, security, permissions, voice };

// All four, in declaration order.
inline constexpr std::array<SettingsTab, 4> kAllSettingsTabs{SettingsTab::general, SettingsTab::security,
                                                             SettingsTab::permissions, SettingsTab::voice};

QString rawValue(SettingsTab tab);
// The tabs of the bar, left to right; the voice tab is not among them.
std::vector<SettingsTab> tabBarTabs();
// The symbol above the title in the bar; none for a tab the bar does not offer.
QString tabSymbol(SettingsTab tab);

enum class TabBadge { none, orange, red };
// Orange on the permissions tab while a permission is missing, red on the general tab while an update is offered.
TabBadge tabBadge(SettingsTab tab, bool allGranted, bool hasUpdateAvailable);

// Whether a tick of the one-second timer re-reads the permission flags: while the permissions tab is shown or a
// permission is missing.
bool pollsPermissions(SettingsTab selected, bool hasScreenPerm, bool hasAxPerm);
// Whether showing the window starts a silent update check: only from idle.
bool showingStartsSilentCheck(const update::ZVAppUpdateState& state);

}  // namespace zv::app::settings
