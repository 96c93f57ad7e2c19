#include "app/settings/general_tab_options.hpp"

#include "app/settings/settings_texts.hpp"

namespace zv::app::settings {

std::vector<Option<shell::KeepAwakePolicy>> keepAwakeOptions() {
  return {{texts::keepAwakeNever(), shell::KeepAwakePolicy::never},
          {texts::keepAwakeAcPowerOnly(), shell::KeepAwakePolicy::acPowerOnly},
          {texts::keepAwakeAlways(), shell::KeepAwakePolicy::always}};
}

std::vector<Option<shell::CloseWindowAction>> closeWindowOptions(bool trayShown) {
  return {{trayShown ? texts::closeHideToMenuBar() : texts::closeHideToMenuBarWithoutTray(),
           shell::CloseWindowAction::hideToMenuBar},
          {texts::closeQuitApp(), shell::CloseWindowAction::quitApp}};
}

std::vector<Option<std::uint8_t>> streamPresetOptions() {
  return {{texts::presetSmooth(), 2}, {texts::presetBalanced(), 1}, {texts::presetSharp(), 0}};
}

}  // namespace zv::app::settings
