#include "app/settings/ui/settings_window.hpp"

#include <algorithm>

#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include "app/client_lock/ui/client_lock_screen.hpp"
#include "app/client_lock/ui/set_password_sheet.hpp"
#include "app/platform/app_activation/bring_app_to_front.hpp"
#include "app/settings/settings_texts.hpp"
#include "app/settings/ui/general_tab.hpp"
#include "app/settings/ui/permissions_tab.hpp"
#include "app/settings/ui/security_tab.hpp"
#include "app/settings/ui/settings_tab_bar.hpp"
#include "app/settings/ui/settings_widgets.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/window_accessible.hpp"

namespace zv::app::settings::ui {

SettingsWindow::SettingsWindow(SettingsWindowModel& model, QWidget* parent) : QWidget(parent, Qt::Window), model_(model) {
  ui_kit::markAsWindow(this);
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

  // Each tab's page, made once, in a scroll area of its own; a tab the bar does not offer has none.
  pages_ = new QStackedWidget(page);
  const auto scrolling = [this](SettingsTab tab, const auto& make) {
    auto* scroll = new QScrollArea(pages_);
    scroll->setObjectName(QStringLiteral("settingsScroll:") + QString::number(static_cast<int>(tab)));
    scroll->setAccessibleName(rawValue(tab));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);  // the page's controls take the focus, and the page scrolls to them
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    inner->setAutoFillBackground(true);
    auto* inset = new QVBoxLayout(inner);
    inset->setContentsMargins(24, 24, 24, 24);
    inset->setSpacing(16);
    inset->addWidget(make(inner));
    inset->addStretch();
    scroll->setWidget(inner);
    pages_->addWidget(scroll);
    tabPages_.emplace_back(tab, scroll);
  };
  scrolling(SettingsTab::general, [this](QWidget* in) { return new GeneralTab(model_, in); });
  scrolling(SettingsTab::security, [this](QWidget* in) { return new SecurityTab(model_, in); });
  scrolling(SettingsTab::permissions, [this](QWidget* in) { return new PermissionsTab(model_, in); });
  column->addWidget(pages_, 1);

  model_.selectedTab().observe(this, [this](SettingsTab tab) { showTab(tab); });
  showTab(model_.selectedTab().get());
  return page;
}

void SettingsWindow::showTab(SettingsTab tab) {
  for (const auto& [pageTab, scroll] : tabPages_) {
    if (pageTab == tab) pages_->setCurrentWidget(scroll);
  }
  setWindowTitle(texts::windowTitle(rawValue(tab)));
}

void SettingsWindow::present(const QWidget* over) {
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  if (!isVisible() && over && over->isVisible()) {
    QRect frame = frameGeometry();
    frame.moveCenter(over->frameGeometry().center());
    if (const QScreen* screen = over->screen()) {
      const QRect room = screen->availableGeometry();
      frame.moveLeft(std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width())));
      frame.moveTop(std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height())));
    }
    move(frame.topLeft());
  }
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
