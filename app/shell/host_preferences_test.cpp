// The host preferences over doubles of the system layers: loading with fallbacks, every change stored under its
// key, the hold on idle sleep taken and given back once as policy and power source change, the login item and its
// hints, and the received-files folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/platform/folder_chooser/fake_folder_chooser.hpp"
#include "app/platform/login_item/fake_login_item.hpp"
#include "app/platform/power/fake_power.hpp"
#include "app/shell/host_preferences.hpp"

namespace zv::app::shell {
namespace {

using Status = platform::LoginItem::Status;

class HostPreferencesTest : public ::testing::Test {
 protected:
  HostPreferences& prefs() {
    if (!prefs_) {
      HostPreferencesEnvironment env;
      env.settings = &settings;
      env.keepAwake = &hold;
      env.powerSource = &power;
      env.loginItem = &loginItem;
      env.homePath = home.path();
      env.folderChooser = &chooser;
      env.openUrl = [this](const QUrl& url) {
        opened.push_back(url);
        return true;
      };
      prefs_ = std::make_unique<HostPreferences>(env);
    }
    return *prefs_;
  }

  QTemporaryDir home;
  QTemporaryDir config;
  QSettings settings{config.filePath("s.ini"), QSettings::IniFormat};
  platform::FakeKeepAwake hold;
  platform::FakePowerSource power;
  platform::FakeLoginItem loginItem;
  platform::FakeFolderChooser chooser;
  std::vector<QUrl> opened;

 private:
  std::unique_ptr<HostPreferences> prefs_;
};

TEST_F(HostPreferencesTest, NothingStoredLoadsTheDefaults) {
  settings.setValue(kKeepAwakePolicyKey, "sometimes");
  EXPECT_EQ(prefs().keepAwakePolicy().get(), KeepAwakePolicy::acPowerOnly);
  EXPECT_EQ(prefs().closeWindowAction().get(), CloseWindowAction::hideToMenuBar);
  EXPECT_EQ(prefs().defaultStreamPreset().get(), 1);
  EXPECT_EQ(prefs().receiveFilesPath().get(), home.filePath("Downloads/ZVRemote"));
  EXPECT_TRUE(QFileInfo(home.filePath("Downloads/ZVRemote")).isDir());
  EXPECT_FALSE(prefs().allowRemoteTerminal().get());
  EXPECT_FALSE(prefs().autoLockScreenOnDisconnect().get());
  EXPECT_FALSE(prefs().launchAtLogin().get());
}

TEST_F(HostPreferencesTest, StoredValuesLoadAndEveryChangeIsStoredUnderItsKey) {
  settings.setValue(kKeepAwakePolicyKey, "always");
  settings.setValue(kCloseWindowActionKey, "quit_app");
  settings.setValue(kDefaultStreamPresetKey, 300);
  settings.setValue(kAllowRemoteTerminalKey, true);
  EXPECT_EQ(prefs().keepAwakePolicy().get(), KeepAwakePolicy::always);
  EXPECT_EQ(prefs().closeWindowAction().get(), CloseWindowAction::quitApp);
  EXPECT_EQ(prefs().defaultStreamPreset().get(), 255);
  EXPECT_TRUE(prefs().allowRemoteTerminal().get());

  prefs().setKeepAwakePolicy(KeepAwakePolicy::never);
  prefs().setCloseWindowAction(CloseWindowAction::hideToMenuBar);
  prefs().setDefaultStreamPreset(2);
  prefs().setRestrictFileTransferToReceiveFolder(true);
  prefs().setAllowRemoteTerminal(false);
  prefs().setAutoPrivacyScreenOnConnect(true);
  prefs().setAutoLockScreenOnDisconnect(true);
  const QString folder = home.filePath("In");
  prefs().setReceiveFilesPath(folder);
  settings.sync();
  QSettings stored(config.filePath("s.ini"), QSettings::IniFormat);
  EXPECT_EQ(stored.value(kKeepAwakePolicyKey).toString(), "never");
  EXPECT_EQ(stored.value(kCloseWindowActionKey).toString(), "hide_to_menubar");
  EXPECT_EQ(stored.value(kDefaultStreamPresetKey).toInt(), 2);
  EXPECT_EQ(stored.value(kRestrictFsToReceiveDirKey).toString(), "true");
  EXPECT_EQ(stored.value(kAllowRemoteTerminalKey).toString(), "false");
  EXPECT_EQ(stored.value(kAutoPrivacyScreenKey).toString(), "true");
  EXPECT_EQ(stored.value(kAutoLockOnDisconnectKey).toString(), "true");
  EXPECT_EQ(stored.value(kReceiveFilesPathKey).toString(), folder);
  EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(HostPreferencesTest, OnMainsOnlyTheHoldFollowsThePowerSourceOneHoldAtATime) {
  prefs();
  EXPECT_TRUE(hold.isHeld());
  EXPECT_EQ(hold.acquired, 1);
  EXPECT_EQ(hold.lastReason, "ZVRemote 保持在线以便远程连接本机");
  prefs().applyKeepAwakePolicy();
  EXPECT_EQ(hold.acquired, 1) << "no second hold";

  power.set(false);
  EXPECT_FALSE(hold.isHeld());
  EXPECT_EQ(hold.released, 1);
  power.set(true);
  EXPECT_TRUE(hold.isHeld());
  EXPECT_EQ(hold.acquired, 2);
  power.set(std::nullopt);
  EXPECT_TRUE(hold.isHeld()) << "no power information counts as mains";

  prefs().setKeepAwakePolicy(KeepAwakePolicy::always);
  power.set(false);
  EXPECT_TRUE(hold.isHeld());
  prefs().setKeepAwakePolicy(KeepAwakePolicy::never);
  EXPECT_FALSE(hold.isHeld());
  power.set(true);
  EXPECT_FALSE(hold.isHeld());
  EXPECT_EQ(hold.acquired, 2);
  EXPECT_EQ(hold.released, 2);
}

TEST_F(HostPreferencesTest, ARefusedHoldIsTriedAgainAtTheNextApplication) {
  hold.grants = false;
  prefs();
  EXPECT_FALSE(hold.isHeld());
  hold.grants = true;
  power.set(true);
  EXPECT_TRUE(hold.isHeld());
}

TEST_F(HostPreferencesTest, TheLoginItemFollowsTheSystemAndAFailureSaysWhy) {
  loginItem.setStatus(Status::requiresApproval);
  EXPECT_TRUE(prefs().launchAtLogin().get());
  EXPECT_EQ(prefs().launchAtLoginHint().get(), "请在「系统设置 -> 通用 -> 登录项」中允许 ZVRemote");

  loginItem.setStatus(Status::notRegistered);
  prefs().setLaunchAtLogin(true);
  EXPECT_TRUE(prefs().launchAtLogin().get());
  EXPECT_FALSE(prefs().launchAtLoginHint().get());
  EXPECT_EQ(loginItem.status(), Status::enabled);

  loginItem.failure = QStringLiteral("只读文件系统");
  prefs().setLaunchAtLogin(false);
  EXPECT_TRUE(prefs().launchAtLogin().get()) << "the state the system still has";
  EXPECT_EQ(prefs().launchAtLoginHint().get(), "开机自启需要在构建签名后的 App 中开启（只读文件系统）");
  EXPECT_EQ(loginItem.changes, 2);
}

TEST_F(HostPreferencesTest, TheChooserSetsTheFolderAndCancellingChangesNothing) {
  const QString before = prefs().receiveFilesPath().get();
  EXPECT_FALSE(prefs().chooseReceiveFolder());
  ASSERT_EQ(chooser.asked.size(), 1u);
  EXPECT_EQ(chooser.asked[0].title, "选择接收文件存储文件夹");
  EXPECT_EQ(chooser.asked[0].start, before);
  EXPECT_EQ(prefs().receiveFilesPath().get(), before);

  ASSERT_TRUE(QDir().mkpath(home.filePath("Picked")));
  chooser.answer = home.filePath("Picked");
  EXPECT_FALSE(prefs().chooseReceiveFolder());
  EXPECT_EQ(prefs().receiveFilesPath().get(), *chooser.answer);
  EXPECT_EQ(settings.value(kReceiveFilesPathKey).toString(), *chooser.answer);

  prefs().openReceiveFolder();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(*chooser.answer));
}

TEST_F(HostPreferencesTest, AFolderThatIsNotAWritableFolderOfThisUserIsRefused) {
  const QString notAFolder = "所选位置不是一个已存在的文件夹，请重新选择";
  const QString notYours = "所选文件夹不属于当前用户，请选择你自己的文件夹";
  const QString notWritable = "所选文件夹不可写入，请选择其他文件夹";
  ASSERT_TRUE(QDir().mkpath(home.filePath("mine")));
  ASSERT_TRUE(QDir().mkpath(home.filePath("closed")));
  ASSERT_EQ(::chmod(QFile::encodeName(home.filePath("closed")).constData(), 0555), 0);
  ASSERT_TRUE(QDir().mkpath(home.filePath("theirs")));
  ASSERT_EQ(::chown(QFile::encodeName(home.filePath("theirs")).constData(), ::geteuid() + 1, ::getegid()), 0)
      << "the test changes a folder's owner, which needs root";
  QFile file(home.filePath("file.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  ASSERT_TRUE(QFile::link(home.filePath("mine"), home.filePath("link-to-mine")));

  const struct {
    const char* name;
    std::optional<QString> refusal;
  } cases[] = {
      {"mine", std::nullopt},
      {"link-to-mine", std::nullopt},
      {"missing", notAFolder},
      {"file.txt", notAFolder},
      {"closed", notWritable},
      {"theirs", notYours},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(receiveFolderRefusal(home.filePath(c.name)), c.refusal) << c.name;
  }
  EXPECT_EQ(receiveFolderRefusal(QString()), notAFolder);

  const QString before = prefs().receiveFilesPath().get();
  chooser.answer = home.filePath("theirs");
  EXPECT_EQ(prefs().chooseReceiveFolder(), notYours);
  EXPECT_EQ(prefs().receiveFilesPath().get(), before);
  EXPECT_FALSE(settings.contains(kReceiveFilesPathKey));
}

}  // namespace
}  // namespace zv::app::shell
