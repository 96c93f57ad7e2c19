#include "app/shell/ui/tray_menu.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/ui_kit/symbols.hpp"

namespace zv::app::shell {
TrayMenu::TrayMenu(TrayMenuModel& model, QObject* parent)
    : QObject(parent), model_(model), menu_(std::make_unique<QMenu>()) {
  menu_->setObjectName(QStringLiteral("trayMenu"));
  {
#if defined(__SANITIZE_ADDRESS__)
    // Where a tray host's watcher is on the bus, Qt asks it through an introspected D-Bus interface whose
    // meta-object it never frees: Qt's own, not reported by the leak checker.
    __lsan::ScopedDisabler qtsOwn;
#endif
    icon_ = new QSystemTrayIcon(this);
  }
  icon_->setToolTip(QStringLiteral("ZVRemote"));
  icon_->setContextMenu(menu_.get());
  connect(menu_.get(), &QMenu::aboutToShow, this, &TrayMenu::rebuild);
  // A left click on a tray that opens no menu for it would otherwise do nothing.
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger && !menu_->isVisible()) menu_->popup(QCursor::pos());
  });
  showIconFor(model_.activeHostCaller().get().has_value());
  model_.activeHostCaller().observe(this, [this](const std::optional<QString>& caller) {
    showIconFor(caller.has_value());
  });
  rebuild();
  icon_->show();
}

TrayMenu::~TrayMenu() = default;

bool TrayMenu::shown() const { return QSystemTrayIcon::isSystemTrayAvailable() && icon_->isVisible(); }

void TrayMenu::rebuild() {
  menu_->clear();
  appendItems(*menu_, {});
}

void TrayMenu::appendItems(QMenu& menu, const std::set<MenuBarAction>& leaveOut) {
  for (const MenuBarItem& item : menuBarItems(model_.state())) {
    if (item.kind == MenuBarItem::Kind::separator) {
      menu.addSeparator();
      continue;
    }
    if (leaveOut.contains(item.action) && item.action != MenuBarAction::none) continue;
    QAction* entry = menu.addAction(item.text);
    if (item.bold) {
      QFont font = entry->font();
      font.setBold(true);
      entry->setFont(font);
    }
    if (item.kind == MenuBarItem::Kind::text) {
      entry->setEnabled(false);
      continue;
    }
    if (item.kind == MenuBarItem::Kind::toggle) {
      entry->setCheckable(true);
      entry->setChecked(item.checked);
    }
    if (!item.shortcut.isEmpty()) entry->setShortcut(QKeySequence(item.shortcut));
    const MenuBarAction action = item.action;
    // Queued, so the action runs after the menu has closed and never while it is being rebuilt.
    connect(entry, &QAction::triggered, this, [this, action] { model_.run(action); }, Qt::QueuedConnection);
  }
}

void TrayMenu::showIconFor(bool controlled) {
  icon_->setIcon(
      ui_kit::symbolIcon(controlled ? QStringLiteral("laptopcomputer.and.iphone") : QStringLiteral("display")));
}

}  // namespace zv::app::shell
