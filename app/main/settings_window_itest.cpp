// The settings window in the whole application over system doubles: the tray's "设置..." entry and Ctrl+, open
// one window, raised again when asked again and marked as a settings window; every control in it carries an
// accessible name; and each general setting changed through its widget is shown again by a new start of the
// application over the same settings file.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/platform/app_activation/bring_app_to_front.hpp"
#include "app/platform/folder_chooser/fake_folder_chooser.hpp"
#include "app/settings/ui/settings_window.hpp"
#include "app/main/app_container.hpp"
#include "app/main/system_doubles.hpp"
#include "app/support/testing.hpp"
#include "app/ui_kit/segmented_control.hpp"
#include "app/ui_kit/switch.hpp"
#include "app/workbench/ui/workbench_window.hpp"

namespace zv::app::shell {
namespace {

using support::testing::settle;

class SettingsWindowItest : public ::testing::Test {
 protected:
  SettingsWindowItest() { start(); }
  ~SettingsWindowItest() override {
    container_.reset();
    settle();
  }

  // A start of the application over the same settings file and home folder.
  void start() {
    container_.reset();
    settle();
    AppContainerOptions options;
    options.settingsPath = scratch_.filePath(QStringLiteral("zvremote.ini"));
    options.programPath = QStringLiteral(ZVREMOTE_PROGRAM);
    options.system = systemDoubles();
    auto chooser = std::make_unique<platform::FakeFolderChooser>();
    chooser_ = chooser.get();
    options.system.folderChooser = std::move(chooser);
    options.serveHost = false;
    options.updates = update::UpdateEnvironment{};  // no update host: a check fails, silently when silent
    container_ = std::make_unique<AppContainer>(std::move(options), [] {});
  }
  QWidget& settingsWindow() { return container_->settingsWindow(); }
  template <class T = QWidget>
  T* find(const char* name) {
    T* child = settingsWindow().findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(child) << name;
    return child;
  }
  void click(const char* name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }
  void openFromTray() {
    emit container_->tray().menu()->aboutToShow();
    for (QAction* a : container_->tray().menu()->actions()) {
      if (a->text() == QStringLiteral("设置...")) a->trigger();
    }
    settle();
  }

  QTemporaryDir scratch_;
  platform::FakeFolderChooser* chooser_ = nullptr;
  std::unique_ptr<AppContainer> container_;
};

TEST_F(SettingsWindowItest, TheTrayAndTheKeyOpenOneMarkedWindow) {
  EXPECT_FALSE(settingsWindow().isVisible());
  openFromTray();
  ASSERT_TRUE(settingsWindow().isVisible());
  EXPECT_EQ(settingsWindow().windowHandle()->property(platform::kWindowIdentifierProperty).toString(), "zv.settings");
  settingsWindow().showMinimized();
  openFromTray();
  EXPECT_TRUE(settingsWindow().isVisible());
  EXPECT_FALSE(settingsWindow().isMinimized());
  int windows = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) windows += qobject_cast<settings::ui::SettingsWindow*>(w) != nullptr;
  EXPECT_EQ(windows, 1);

  settingsWindow().hide();
  container_->window().show();
  container_->window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&container_->window()));
  QTest::keyClick(&container_->window(), Qt::Key_Comma, Qt::ControlModifier);
  settle();
  EXPECT_TRUE(settingsWindow().isVisible());

  // Every control of every tab is named for assistive technology.
  for (const char* tab : {"generalTabButton", "securityTabButton", "permissionsTabButton"}) {
    click(tab);
    for (const QWidget* w : settingsWindow().findChildren<QWidget*>()) {
      const bool control = qobject_cast<const QAbstractButton*>(w) || w->focusPolicy() != Qt::NoFocus;
      if (control && w->isVisible()) {
        EXPECT_FALSE(w->accessibleName().trimmed().isEmpty())
            << tab << ": " << w->objectName().toStdString() << " " << w->metaObject()->className();
      }
    }
  }
}

TEST_F(SettingsWindowItest, GeneralSettingsChangedInTheWindowSurviveARestart) {
  openFromTray();
  click("launchAtLoginSwitch");
  emit find<QComboBox>("keepAwakePopup")->activated(0);
  emit find<QComboBox>("closeWindowPopup")->activated(1);
  click("presetSegment0");
  ASSERT_TRUE(QDir().mkpath(scratch_.filePath(QStringLiteral("incoming"))));
  chooser_->answer = scratch_.filePath(QStringLiteral("incoming"));
  click("changeReceiveFolderButton");
  container_->core().settings().sync();

  QSettings stored(scratch_.filePath(QStringLiteral("zvremote.ini")), QSettings::IniFormat);
  EXPECT_EQ(stored.value("zv.mac.keepAwakePolicy").toString(), "never");
  EXPECT_EQ(stored.value("zv.mac.closeWindowAction").toString(), "quit_app");
  EXPECT_EQ(stored.value("zv.mac.defaultStreamPreset").toInt(), 2);
  EXPECT_EQ(stored.value("zv.mac.receiveFilesPath").toString(), *chooser_->answer);

  start();
  openFromTray();
  EXPECT_EQ(find<QComboBox>("keepAwakePopup")->currentText(), "永不");
  EXPECT_EQ(find<QComboBox>("closeWindowPopup")->currentText(), "退出程序");
  EXPECT_EQ(find<ui_kit::QXSegmentedControl>("defaultPresetControl")->selectedIndex(), 0);
  EXPECT_EQ(find<QLabel>("receiveFolderPath")->toolTip(), scratch_.filePath(QStringLiteral("incoming")));
  EXPECT_EQ(container_->preferences().closeWindowAction().get(), CloseWindowAction::quitApp);
}

}  // namespace
}  // namespace zv::app::shell
