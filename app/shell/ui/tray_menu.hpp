#pragma once
// The tray icon and its menu, through which the application is reached while its main window is hidden. The menu
// is built again from its model's state each time it opens (the grants are checked then, never requested);
// the icon shows whether another device controls this host. Main thread.
#include <memory>
#include <set>

#include <QObject>

#include "app/shell/tray_menu_model.hpp"

class QMenu;
class QSystemTrayIcon;

namespace zv::app::shell {

class TrayMenu : public QObject {
  Q_OBJECT

 public:
  // model must outlive the tray.
  explicit TrayMenu(TrayMenuModel& model, QObject* parent = nullptr);
  ~TrayMenu() override;

  // Whether the desktop shows the icon at all (it may have no tray).
  bool shown() const;
  // Fills the menu from the state now (the menu's opening does).
  void rebuild();
  // Adds the menu's items to another menu (the main window's, where no tray shows), without those whose action
  // is in leaveOut; its actions run as the tray's do.
  void appendItems(QMenu& menu, const std::set<MenuBarAction>& leaveOut);
  QMenu* menu() const { return menu_.get(); }
  QSystemTrayIcon* icon() const { return icon_; }

 private:
  void showIconFor(bool controlled);

  TrayMenuModel& model_;
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* icon_;
};

}  // namespace zv::app::shell
