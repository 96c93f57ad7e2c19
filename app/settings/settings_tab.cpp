#include "app/settings/settings_tab.hpp"

#include "app/settings/settings_texts.hpp"

namespace zv::app::settings {

QString rawValue(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general: return texts::tabGeneral();
    case SettingsTab::security: return texts::tabSecurity();
    case SettingsTab::permissions: return texts::tabPermissions();
    case SettingsTab::voice: return texts::tabVoice();
  }
  return {};
}

std::vector<SettingsTab> tabBarTabs() { return {SettingsTab::general, SettingsTab::security, SettingsTab::permissions}; }

QString tabSymbol(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general: return QStringLiteral("gearshape");
    case SettingsTab::security: return QStringLiteral("lock");
    case SettingsTab::permissions: return QStringLiteral("checkmark.shield");
    case SettingsTab::voice: return {};
  }
  return {};
}

TabBadge tabBadge(SettingsTab tab, bool allGranted, bool hasUpdateAvailable) {
  if (tab == SettingsTab::permissions && !allGranted) return TabBadge::orange;
  if (tab == SettingsTab::general && hasUpdateAvailable) return TabBadge::red;
  return TabBadge::none;
}

bool pollsPermissions(SettingsTab selected, bool hasScreenPerm, bool hasAxPerm) {
  return selected == SettingsTab::permissions || !hasScreenPerm || !hasAxPerm;
}

bool showingStartsSilentCheck(const update::ZVAppUpdateState& state) {
  return std::holds_alternative<update::states::Idle>(state);
}

}  // namespace zv::app::settings
