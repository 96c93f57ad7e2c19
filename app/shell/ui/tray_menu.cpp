#include "app/shell/ui/tray_menu.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/bridge/app_version.hpp"
#include "app/bridge/core_service.hpp"
#include "app/platform/permissions/permission_probe.hpp"
#include "app/ui_kit/symbols.hpp"

namespace zv::app::shell {
TrayMenu::TrayMenu(TrayMenuEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)), menu_(std::make_unique<QMenu>()) {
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
  showIconFor(env_.core->activeHostCaller.get().has_value());
  env_.core->activeHostCaller.observe(this, [this](const std::optional<QString>& caller) {
    showIconFor(caller.has_value());
  });
  rebuild();
  icon_->show();
}

TrayMenu::~TrayMenu() = default;

bool TrayMenu::shown() const { return QSystemTrayIcon::isSystemTrayAvailable() && icon_->isVisible(); }

MenuBarState TrayMenu::state() const {
  const bridge::ZVCoreService& core = *env_.core;
  MenuBarState s;
  s.versionTag = bridge::ZVAppVersion::tag();
  s.signedIn = core.isLoggedIn();
  if (env_.probe) {
    s.screenCaptureGranted = env_.probe->screenCaptureGranted();
    s.inputControlGranted = env_.probe->inputControlGranted();
  }
  s.signalingConnected = core.isSignalingConnected.get();
  s.activeHostCaller = core.activeHostCaller.get();
  s.allowHostControl = core.preferences.allowHostControl().get();
  if (env_.updates) {
    s.knownUpdate = env_.updates->knownUpdate();
    s.updateService = env_.updates->hasUpdateService();
  }
  return s;
}

void TrayMenu::rebuild() {
  menu_->clear();
  appendItems(*menu_, {});
}

void TrayMenu::appendItems(QMenu& menu, const std::set<MenuBarAction>& leaveOut) {
  for (const MenuBarItem& item : menuBarItems(state())) {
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
    connect(entry, &QAction::triggered, this, [this, action] { run(action); }, Qt::QueuedConnection);
  }
}

void TrayMenu::run(MenuBarAction action) {
  switch (action) {
    case MenuBarAction::none: return;
    case MenuBarAction::stopHostSession: env_.core->stopHostSession(QStringLiteral("manual_stop")); return;
    case MenuBarAction::showMainWindow:
      if ((!env_.showMainWindow || !env_.showMainWindow()) && env_.openMainWindow) env_.openMainWindow();
      return;
    case MenuBarAction::toggleHostControl:
      env_.core->setAllowHostControl(!env_.core->preferences.allowHostControl().get());
      return;
    case MenuBarAction::openSettings:
      if (env_.openSettings) env_.openSettings();
      return;
    case MenuBarAction::checkForUpdates:
      if (env_.openSettings) env_.openSettings();
      if (env_.updates) env_.updates->checkForUpdates();
      return;
    case MenuBarAction::quit:
      if (env_.quit) env_.quit();
      return;
  }
}

void TrayMenu::showIconFor(bool controlled) {
  icon_->setIcon(
      ui_kit::symbolIcon(controlled ? QStringLiteral("laptopcomputer.and.iphone") : QStringLiteral("display")));
}

}  // namespace zv::app::shell
