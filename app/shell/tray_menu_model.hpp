#pragma once
// What the tray menu shows and does, over the core service, the permission probe and the updater: the menu's
// state read when it opens, whether another device controls this host (the icon), and each entry's action. The
// window actions are the composition root's. Main thread.
#include <functional>
#include <optional>

#include <QString>

#include "app/shell/menu_bar_menu.hpp"
#include "app/support/property.hpp"

namespace zv::app::bridge {
class ZVCoreService;
}
namespace zv::app::platform {
class PermissionProbe;
}

namespace zv::app::shell {

struct TrayMenuEnvironment {
  bridge::ZVCoreService* core = nullptr;
  platform::PermissionProbe* probe = nullptr;
  MenuBarUpdates* updates = nullptr;  // none: "检查更新..." only opens the settings
  // Fronts the main window; false when there is none.
  std::function<bool()> showMainWindow{};
  // Runs when there was no main window to front.
  std::function<void()> openMainWindow{};
  std::function<void()> openSettings{};
  std::function<void()> quit{};
};

class TrayMenuModel {
 public:
  explicit TrayMenuModel(TrayMenuEnvironment environment);

  // The state the menu is built from, read now.
  MenuBarState state() const;
  // The device controlling this host now.
  const support::Property<std::optional<QString>>& activeHostCaller() const;
  void run(MenuBarAction action);

 private:
  TrayMenuEnvironment env_;
};

}  // namespace zv::app::shell
