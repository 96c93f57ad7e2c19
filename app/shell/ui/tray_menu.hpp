#pragma once
// The tray icon and its menu, through which the application is reached while its main window is hidden. The menu
// is built again from the application's state each time it opens (the grants are checked then, never requested);
// the icon shows whether another device controls this host. Main thread.
#include <functional>
#include <memory>
#include <set>

#include <QObject>

#include "app/shell/menu_bar_menu.hpp"

class QMenu;
class QSystemTrayIcon;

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

class TrayMenu : public QObject {
  Q_OBJECT

 public:
  explicit TrayMenu(TrayMenuEnvironment environment, QObject* parent = nullptr);
  ~TrayMenu() override;

  // Whether the desktop shows the icon at all (it may have no tray).
  bool shown() const;
  // The state the menu is built from, read now.
  MenuBarState state() const;
  // Fills the menu from the state now (the menu's opening does).
  void rebuild();
  // Adds the menu's items to another menu (the main window's, where no tray shows), without those whose action
  // is in leaveOut; its actions run as the tray's do.
  void appendItems(QMenu& menu, const std::set<MenuBarAction>& leaveOut);
  QMenu* menu() const { return menu_.get(); }
  QSystemTrayIcon* icon() const { return icon_; }

 private:
  void run(MenuBarAction action);
  void showIconFor(bool controlled);

  TrayMenuEnvironment env_;
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* icon_;
};

}  // namespace zv::app::shell
