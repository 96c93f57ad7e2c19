#include "app/settings/ui/settings_window.hpp"

#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include "app/client_lock/ui/client_lock_screen.hpp"
#include "app/client_lock/ui/set_password_sheet.hpp"
#include "app/platform/app_activation/bring_app_to_front.hpp"
#include "app/settings/ui/general_tab.hpp"
#include "app/settings/ui/permissions_tab.hpp"
#include "app/settings/ui/security_tab.hpp"
#include "app/settings/ui/settings_tab_bar.hpp"
#include "app/settings/ui/settings_widgets.hpp"
#include "app/ui_kit/symbols.hpp"

namespace zv::app::settings::ui {

SettingsWindow::SettingsWindow(SettingsWindowModel& model, QWidget* parent) : QWidget(parent, Qt::Window), model_(model) {
  setObjectName(QStringLiteral("settingsWindow"));
  setWindowIcon(ui_kit::applicationIcon());
  setFixedSize(680, 520);
  // Light whatever the desktop's theme.
  QPalette light = palette();
  light.setColor(QPalette::Window, Qt::white);
  light.setColor(QPalette::WindowText, Qt::black);
  light.setColor(QPalette::Base, Qt::white);
  light.setColor(QPalette::Text, Qt::black);
  light.setColor(QPalette::Button, QColor(246, 246, 248));
  light.setColor(QPalette::ButtonText, Qt::black);
  setPalette(light);
  setAutoFillBackground(true);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  screens_ = new QStackedWidget(this);
  screens_->addWidget(settingsLayout());
  auto* lockScreen = new client_lock::ui::ClientLockScreen(model.lockScreen(), screens_);
  screens_->addWidget(lockScreen);
  root->addWidget(screens_);
  const auto showLock = [this, lockScreen](bool locked) {
    screens_->setCurrentWidget(locked ? static_cast<QWidget*>(lockScreen) : screens_->widget(0));
  };
  showLock(model.lock().isClientLocked().get());
  model.lock().isClientLocked().observe(this, showLock);

  new client_lock::ui::SetPasswordSheet(model.setPassword(), this);  // owned by the window

  winId();  // the system window exists from now on, so that it carries the marker before it is first shown
  windowHandle()->setProperty(platform::kWindowIdentifierProperty, QString::fromLatin1(kSettingsWindowIdentifier));
}

QWidget* SettingsWindow::settingsLayout() {
  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new SettingsTabBar(model_, page));
  column->addWidget(hairline(page, 0.1));

  scroll_ = new QScrollArea(page);
  auto* scroll = scroll_;
  scroll->setObjectName(QStringLiteral("settingsScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  content->setAutoFillBackground(true);
  auto* inset = new QVBoxLayout(content);
  inset->setContentsMargins(24, 24, 24, 24);
  inset->setSpacing(16);
  // Each tab's page, made once, shown alone (a hidden page takes no room); a tab the bar does not offer has none.
  tabPages_ = {{SettingsTab::general, new GeneralTab(model_, content)},
               {SettingsTab::security, new SecurityTab(model_, content)},
               {SettingsTab::permissions, new PermissionsTab(model_, content)}};
  for (const auto& entry : tabPages_) inset->addWidget(entry.second);
  inset->addStretch();
  scroll->setWidget(content);
  column->addWidget(scroll, 1);

  model_.selectedTab().observe(this, [this](SettingsTab tab) { showTab(tab); });
  showTab(model_.selectedTab().get());
  return page;
}

void SettingsWindow::showTab(SettingsTab tab) {
  for (const auto& entry : tabPages_) entry.second->setVisible(entry.first == tab);
  scroll_->setAccessibleName(rawValue(tab));
  // The title bar names the tab shown, as settings windows do.
  setWindowTitle(rawValue(tab));
}

void SettingsWindow::present() {
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void SettingsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_.windowShown();
}

void SettingsWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  model_.windowHidden();
}

}  // namespace zv::app::settings::ui
