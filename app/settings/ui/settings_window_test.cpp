// The settings window's widgets over the model and doubles: the tab bar switches pages and shows the badges;
// every general control writes its preference under its key and a new start over the same file shows it; the
// update card follows the scripted manager and calls it; the security switches and the two-step lock; the
// permission rows per state; locking the client closes the password sheet and shows the lock screen; a hidden
// window and a closed pop-up show nothing to assistive technology.
#include <QAccessible>
#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QProgressBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <set>

#include "app/client_lock/ui/client_lock_screen.hpp"
#include "app/client_lock/ui/set_password_sheet.hpp"
#include "app/platform/app_activation/bring_app_to_front.hpp"
#include "app/settings/settings_test_support.hpp"
#include "app/settings/ui/settings_tab_bar.hpp"
#include "app/settings/ui/settings_window.hpp"
#include "app/support/testing.hpp"
#include "app/ui_kit/label.hpp"
#include "app/ui_kit/segmented_control.hpp"
#include "app/ui_kit/switch.hpp"

namespace zv::app::settings::ui {
namespace {

namespace states = update::states;
using support::testing::await;
using support::testing::eventually;
using support::testing::settle;

class SettingsWindowTest : public testing::SettingsFixture {
 protected:
  SettingsWindowTest() { makeWindow(); }
  ~SettingsWindowTest() override { window.reset(); }

  void makeWindow() {
    window = std::make_unique<SettingsWindow>(*model);
    window->present();
  }
  // The program starting again over the same settings file: new preferences, model and window.
  void restart() {
    window.reset();
    model.reset();
    prefs.reset();
    settle();
    makePreferences();
    makeModel();
    makeWindow();
  }
  template <class W = QWidget>
  W* find(const QString& name) const {
    return window->findChild<W*>(name);
  }
  void click(const QString& name) {
    auto* w = find<QAbstractButton>(name);
    ASSERT_TRUE(w) << name.toStdString();
    QTest::mouseClick(w, Qt::LeftButton);
  }
  bool shown(const QString& name) const {
    auto* w = find(name);
    return w && w->isVisibleTo(window.get());
  }
  ui_kit::QXSwitch* toggle(const QString& name) const { return find<ui_kit::QXSwitch>(name); }

  std::unique_ptr<SettingsWindow> window;
};

TEST_F(SettingsWindowTest, TheBarSwitchesPagesAndCarriesTheBadges) {
  EXPECT_EQ(window->size(), QSize(680, 520));
  EXPECT_EQ(window->windowHandle()->property(platform::kWindowIdentifierProperty).toString(), "zv.settings");
  EXPECT_TRUE(shown("generalTab"));
  EXPECT_FALSE(find("voiceTabButton")) << "the voice tab is not offered";
  click("securityTabButton");
  EXPECT_TRUE(shown("securityTab"));
  EXPECT_FALSE(shown("generalTab"));
  click("permissionsTabButton");
  EXPECT_TRUE(shown("permissionsTab"));

  auto* general = find<SettingsTabButton>("generalTabButton");
  auto* permissions = find<SettingsTabButton>("permissionsTabButton");
  EXPECT_TRUE(permissions->isSelected());
  EXPECT_EQ(general->badge(), TabBadge::none);
  updates.offer(testing::sampleOffer());
  EXPECT_EQ(general->badge(), TabBadge::red);
  probe.screen = false;
  model->pollTick();
  EXPECT_EQ(permissions->badge(), TabBadge::orange);
  EXPECT_EQ(find<SettingsTabButton>("securityTabButton")->badge(), TabBadge::none);
}

TEST_F(SettingsWindowTest, EachTabKeepsItsOwnScrollPositionAndTheTitleNamesProgramAndTab) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("ZVRemote 设置 · 常规"));
  QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(window.get());
  EXPECT_EQ(frame->role(), QAccessible::Window) << "a screen reader takes it for a window";
  EXPECT_EQ(frame->text(QAccessible::Name), window->windowTitle());
  auto* general = find<QScrollArea>("settingsScroll:0")->verticalScrollBar();
  ASSERT_TRUE(eventually([&] { return general->maximum() > 0; })) << "the general tab is taller than the window";
  general->setValue(general->maximum());
  click("securityTabButton");
  EXPECT_EQ(window->windowTitle(), QStringLiteral("ZVRemote 设置 · 安全"));
  EXPECT_EQ(find<QScrollArea>("settingsScroll:1")->verticalScrollBar()->value(), 0) << "its first title shows";
  click("generalTabButton");
  EXPECT_EQ(general->value(), general->maximum()) << "where it was left";
}

// What assistive technology is told shows under `node` (the bridge reports a node showing unless it is invisible
// or off screen), by role and name.
void collectShowing(QAccessibleInterface* node, QStringList& showing, int depth = 0) {
  if (!node || depth > 40) return;
  const QAccessible::State state = node->state();
  if (!state.invisible && !state.offscreen) {
    showing << QStringLiteral("%1 %2").arg(static_cast<int>(node->role())).arg(node->text(QAccessible::Name));
  }
  for (int i = 0; i < node->childCount(); ++i) collectShowing(node->child(i), showing, depth + 1);
}

TEST_F(SettingsWindowTest, AHiddenWindowAndAClosedPopUpShowNothingToAssistiveTechnology) {
  QStringList showing;
  collectShowing(QAccessible::queryAccessibleInterface(window.get()), showing);
  EXPECT_FALSE(showing.isEmpty()) << "the shown window shows its controls";
  QAccessibleInterface* keepAwake = QAccessible::queryAccessibleInterface(find<QComboBox>("keepAwakePopup"));
  ASSERT_GT(keepAwake->childCount(), 0);
  showing.clear();
  collectShowing(keepAwake->child(0), showing);
  EXPECT_TRUE(showing.isEmpty()) << "a closed pop-up's choices: " << showing.join(QStringLiteral(", ")).toStdString();

  for (const auto* tab : {"generalTabButton", "securityTabButton", "permissionsTabButton"}) {
    click(QString::fromLatin1(tab));
    window->hide();
    showing.clear();
    collectShowing(QAccessible::queryAccessibleInterface(window.get()), showing);
    EXPECT_TRUE(showing.isEmpty()) << tab << " hidden: " << showing.join(QStringLiteral(", ")).toStdString();
    window->present();
  }
}

TEST_F(SettingsWindowTest, EveryGeneralSettingIsStoredUnderItsKeyAndShownAfterARestart) {
  ASSERT_FALSE(toggle("launchAtLoginSwitch")->isOn());
  click("launchAtLoginSwitch");
  EXPECT_TRUE(toggle("launchAtLoginSwitch")->isOn());
  EXPECT_EQ(loginItem.status(), platform::LoginItem::Status::enabled);

  auto* awake = find<QComboBox>("keepAwakePopup");
  ASSERT_EQ(awake->count(), 3);
  EXPECT_EQ(awake->currentText(), "仅连接电源时");
  awake->activated(2);
  EXPECT_EQ(settings().value("zv.mac.keepAwakePolicy").toString(), "always");
  auto* close = find<QComboBox>("closeWindowPopup");
  EXPECT_EQ(close->currentText(), "隐藏到菜单栏");
  close->activated(1);
  EXPECT_EQ(settings().value("zv.mac.closeWindowAction").toString(), "quit_app");

  auto* preset = find<ui_kit::QXSegmentedControl>("defaultPresetControl");
  EXPECT_EQ(preset->selectedIndex(), 1) << "高清 by default";
  click("presetSegment2");
  EXPECT_EQ(settings().value("zv.mac.defaultStreamPreset").toInt(), 0) << "超清 writes 0";
  EXPECT_EQ(preset->selectedIndex(), 2);

  ASSERT_TRUE(QDir().mkpath(home.filePath("Incoming")));
  chooser.answer = home.filePath("Incoming");
  click("changeReceiveFolderButton");
  EXPECT_EQ(settings().value("zv.mac.receiveFilesPath").toString(), home.filePath("Incoming"));
  EXPECT_EQ(find<QLabel>("receiveFolderPath")->toolTip(), home.filePath("Incoming"));
  EXPECT_FALSE(shown("receiveFolderRefusal"));

  // A refused folder says why and changes nothing.
  chooser.answer = home.filePath("nowhere");
  click("changeReceiveFolderButton");
  EXPECT_TRUE(shown("receiveFolderRefusal"));
  EXPECT_EQ(find<QLabel>("receiveFolderRefusal")->text(), "所选位置不是一个已存在的文件夹，请重新选择");
  EXPECT_EQ(settings().value("zv.mac.receiveFilesPath").toString(), home.filePath("Incoming"));

  settings().sync();
  restart();
  EXPECT_TRUE(toggle("launchAtLoginSwitch")->isOn());
  EXPECT_EQ(find<QComboBox>("keepAwakePopup")->currentText(), "始终保持唤醒");
  EXPECT_EQ(find<QComboBox>("closeWindowPopup")->currentText(), "退出程序");
  EXPECT_EQ(find<ui_kit::QXSegmentedControl>("defaultPresetControl")->selectedIndex(), 2);
  EXPECT_EQ(find<QLabel>("receiveFolderPath")->toolTip(), home.filePath("Incoming"));
  EXPECT_FALSE(shown("receiveFolderRefusal"));

  // A refused login item puts the switch back and shows the hint.
  loginItem.failure = QStringLiteral("只读文件系统");
  click("launchAtLoginSwitch");
  EXPECT_TRUE(toggle("launchAtLoginSwitch")->isOn());
  EXPECT_TRUE(shown("launchAtLoginHint"));
}

TEST_F(SettingsWindowTest, TheUpdateCardFollowsTheManagerAndCallsIt) {
  EXPECT_TRUE(shown("checkForUpdatesButton"));
  EXPECT_FALSE(find("updateBody"));
  EXPECT_EQ(updates.checks, std::vector<bool>{true}) << "the silent check on showing from idle";
  click("checkForUpdatesButton");
  EXPECT_EQ(updates.checks, (std::vector<bool>{true, false}));

  updates.script(states::Checking{});
  settle();
  EXPECT_TRUE(shown("checkingRow"));
  EXPECT_FALSE(find("checkForUpdatesButton"));

  const auto offer = testing::sampleOffer();
  updates.offer(offer);
  updates.script(states::Available{offer});
  settle();
  EXPECT_TRUE(shown("updateNowButton"));
  EXPECT_EQ(find<QLabel>("updateSize")->text(), "12.5 MB");
  click("updateNowButton");
  EXPECT_EQ(updates.starts, 1);

  updates.script(states::Downloading{offer, 0.999, 12'487'500, 12'500'000});
  settle();
  EXPECT_EQ(find<QLabel>("downloadProgressText")->text(), "99% · 12.5 MB / 12.5 MB");
  EXPECT_EQ(find<QProgressBar>("downloadProgressBar")->value(), 999);
  EXPECT_FALSE(find("downloadProgressBar")->accessibleName().isEmpty());
  click("cancelDownloadButton");
  EXPECT_EQ(updates.cancels, 1);

  updates.script(states::Verifying{offer});
  settle();
  EXPECT_TRUE(shown("updateSpinner"));
  EXPECT_FALSE(find("updateSpinner")->accessibleName().isEmpty()) << "a spinner says what it waits for";
  for (const char* button : {"checkForUpdatesButton", "cancelDownloadButton", "updateNowButton", "retryDownloadButton"}) {
    EXPECT_FALSE(find(button)) << button << " while verifying";
  }

  updates.script(states::Failed{QStringLiteral("下载失败")});
  settle();
  click("retryDownloadButton");
  EXPECT_EQ(updates.starts, 2);
  updates.offer(std::nullopt);
  settle();
  EXPECT_FALSE(find("retryDownloadButton")) << "no offer, no retry";
  EXPECT_TRUE(shown("checkForUpdatesButton"));
}

TEST_F(SettingsWindowTest, ABuildWithoutAnUpdateServiceSaysHowItIsUpdatedAndOffersNoCheck) {
  updates.routeShown = update::UpdateRoute::none;
  window.reset();
  makeWindow();
  settle();
  EXPECT_FALSE(find("checkForUpdatesButton"));
  ASSERT_TRUE(shown("updateBody"));
  EXPECT_EQ(find("updateBody")->findChild<QLabel*>("updateBodyText")->text(),
            "此版本未内置更新服务：请通过提供它的软件包更新，或手动安装新版本。");
  // Whatever the manager's state says.
  updates.script(states::Failed{QStringLiteral("更新地址配置无效")});
  settle();
  EXPECT_FALSE(find("checkForUpdatesButton"));
  EXPECT_FALSE(find("retryDownloadButton"));
}

TEST_F(SettingsWindowTest, AnInstallationThePackageManagerOwnsIsOfferedThePackageNotAnUpdate) {
  updates.routeShown = update::UpdateRoute::packageManager;
  window.reset();
  makeWindow();
  auto offer = testing::sampleOffer();
  offer.packageURL = QUrl("https://updates.example.test/downloads/zvremote_2.1.0_amd64.deb");
  updates.offer(offer);
  updates.script(states::Available{offer});
  settle();
  EXPECT_TRUE(shown("checkForUpdatesButton"));
  EXPECT_FALSE(find("updateNowButton"));
  EXPECT_TRUE(shown("packageHint"));
  click("openPackageButton");
  EXPECT_EQ(updates.packageOpens, 1);
  EXPECT_EQ(updates.starts, 0);
  // Without a package named, the hint alone.
  offer.packageURL = QUrl();
  updates.script(states::Available{offer});
  settle();
  EXPECT_FALSE(find("openPackageButton"));
  EXPECT_TRUE(shown("packageHint"));
}

TEST_F(SettingsWindowTest, SecuritySwitchesAndTheTwoStepLock) {
  click("securityTabButton");
  click("allowRemoteTerminalSwitch");
  EXPECT_TRUE(prefs->allowRemoteTerminal().get());
  EXPECT_TRUE(settings().value("zv.mac.allowRemoteTerminal").toBool());
  ASSERT_TRUE(toggle("allowHostControlSwitch")->isOn());
  click("allowHostControlSwitch");
  EXPECT_FALSE(svc().preferences.allowHostControl().get());
  EXPECT_FALSE(toggle("allowHostControlSwitch")->isOn());

  auto* sheet = window->findChild<client_lock::ui::SetPasswordSheet*>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(find<QAbstractButton>("securityPasswordButton")->text(), "设置");
  click("clientLockSwitch");
  EXPECT_TRUE(sheet->isVisible()) << "no password yet: the sheet opens";
  EXPECT_FALSE(toggle("clientLockSwitch")->isOn());
  setPassword->newPassword.set(QStringLiteral("abcd"));
  setPassword->confirmPassword.set(QStringLiteral("abcd"));
  setPassword->save();
  ASSERT_TRUE(eventually([&] { return !sheet->isVisible(); })) << "the new password is stored";
  settle();
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_TRUE(toggle("clientLockSwitch")->isOn());
  EXPECT_EQ(find<QAbstractButton>("securityPasswordButton")->text(), "修改");

  // Replacing it takes the current password (or the system's check) first.
  click("securityPasswordButton");
  settle();
  EXPECT_FALSE(setPassword->currentConfirmed().get());
  EXPECT_TRUE(sheet->findChild<QWidget*>("currentPasswordEdit")->isVisible());
  setPassword->cancel();
}

TEST_F(SettingsWindowTest, PermissionRowsShowTheirStateAndButtons) {
  probe.input = false;
  click("permissionsTabButton");
  EXPECT_EQ(find<QLabel>("permissionBannerTitle")->text(), "需要开启系统权限");
  EXPECT_TRUE(shown("accessibilityRepairButton"));
  EXPECT_TRUE(shown("accessibilityRequestButton"));
  EXPECT_TRUE(shown("screenRecordingGranted"));
  EXPECT_TRUE(shown("screenRecordingViewButton"));
  EXPECT_FALSE(find("screenRecordingRelaunchButton"));
  click("screenRecordingViewButton");
  EXPECT_EQ(help.opened, std::vector<std::string>{"screen"});

  probe.input = true;
  click("refreshPermissionsButton");
  settle();
  EXPECT_EQ(find<QLabel>("permissionBannerTitle")->text(), "本机权限已就绪");
  EXPECT_TRUE(shown("accessibilityGranted"));
  EXPECT_FALSE(find("accessibilityRepairButton"));
}

TEST_F(SettingsWindowTest, LockingTheClientClosesTheSheetAndShowsTheLockScreen) {
  auto* sheet = window->findChild<client_lock::ui::SetPasswordSheet*>();
  auto* lockView = window->findChild<client_lock::ui::ClientLockScreen*>();
  ASSERT_TRUE(sheet && lockView);
  click("securityTabButton");
  click("securityPasswordButton");
  ASSERT_TRUE(sheet->isVisible());
  setPassword->newPassword.set(QStringLiteral("typed"));

  lock->lockNow();
  settle();
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_TRUE(setPassword->newPassword.get().isEmpty()) << "the entries are cleared";
  EXPECT_TRUE(lockView->isVisible());
  EXPECT_FALSE(shown("securityTab"));
  EXPECT_EQ(window->size(), QSize(680, 520));
  setPassword->open();
  settle();
  EXPECT_FALSE(sheet->isVisible()) << "never shown while locked";

  lock->finishSystemUnlock(true);
  settle();
  EXPECT_FALSE(lockView->isVisible());
  EXPECT_TRUE(shown("securityTab")) << "the tab selected before";
}

// Each screen of the window as the desktop shows it: drawn, and different from the others. On an X display
// (QT_QPA_PLATFORM=xcb) the pixels come from the X server; ZV_SCREENSHOT_DIR keeps them as PNG files.
TEST_F(SettingsWindowTest, EachTabAndTheLockScreenDrawOnTheDesktop) {
  const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
  const QString keep = qEnvironmentVariable("ZV_SCREENSHOT_DIR");
  updates.offer(testing::sampleOffer());
  updates.script(states::Downloading{testing::sampleOffer(), 0.42, 5'250'000, 12'500'000});
  probe.input = false;
  model->refreshPermissionFlags();
  std::vector<QImage> shots;
  const auto shoot = [&](const QString& name) {
    ASSERT_TRUE(eventually([&] { return window->isVisible() && window->windowHandle()->isExposed(); }));
    settle();
    QTest::qWait(onX ? 300 : 0);  // the X server's copy of the window follows the paint
    const QImage shot = (onX ? window->screen()->grabWindow(window->winId()) : window->grab()).toImage();
    ASSERT_EQ(shot.size() / shot.devicePixelRatio(), QSize(680, 520)) << name.toStdString();
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 7) {
      for (int x = 0; x < shot.width(); x += 7) colours.insert(shot.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 20u) << name.toStdString() << " is not drawn";
    for (const QImage& other : shots) EXPECT_NE(shot, other) << name.toStdString();
    shots.push_back(shot);
    if (!keep.isEmpty()) {
      EXPECT_TRUE(shot.save(QDir(keep).filePath(name + QStringLiteral(".png"))));
    }
  };
  shoot(QStringLiteral("settings-general"));
  auto* scroll = find<QScrollArea>("settingsScroll:0")->verticalScrollBar();
  scroll->setValue(scroll->maximum());
  shoot(QStringLiteral("settings-general-updates"));
  click("securityTabButton");
  shoot(QStringLiteral("settings-security"));
  auto* security = find<QScrollArea>("settingsScroll:1")->verticalScrollBar();
  security->setValue(security->maximum());
  shoot(QStringLiteral("settings-security-scrolled"));
  click("permissionsTabButton");
  shoot(QStringLiteral("settings-permissions"));
  lock->lockNow();
  shoot(QStringLiteral("settings-locked"));
}

}  // namespace
}  // namespace zv::app::settings::ui
