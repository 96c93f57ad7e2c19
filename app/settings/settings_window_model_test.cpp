// The settings window's model over the recording core and doubles: the permission flags and their polling, what
// showing the window does, the badges, the host-policy switches with their keys, the two-step client-lock
// switch, the folder refusal and the permission actions.
#include <QDir>

#include <gtest/gtest.h>

#include "app/settings/settings_test_support.hpp"
#include "app/support/testing.hpp"

namespace zv::app::settings {
namespace {

namespace states = update::states;
using support::testing::await;
using support::testing::eventually;

class SettingsModelTest : public testing::SettingsFixture {};

TEST_F(SettingsModelTest, FlagsAreReadAtCreationAndPolledOnlyWhileThatMatters) {
  EXPECT_EQ(model->selectedTab().get(), SettingsTab::general);
  EXPECT_TRUE(model->hasScreenPerm().get());
  EXPECT_TRUE(model->hasAxPerm().get());

  // Both granted, general or security shown: ticks read nothing, so a revocation goes unnoticed.
  probe.screen = false;
  const int before = probe.probes;
  model->pollTick();
  model->selectTab(SettingsTab::security);
  model->pollTick();
  EXPECT_EQ(probe.probes, before);
  EXPECT_EQ(model->badge(SettingsTab::permissions), TabBadge::none);

  // The application becoming active reads them; from then on every tick does until both are granted.
  model->appBecameActive();
  EXPECT_FALSE(model->hasScreenPerm().get());
  EXPECT_EQ(model->badge(SettingsTab::permissions), TabBadge::orange);
  probe.screen = true;
  model->pollTick();
  EXPECT_TRUE(model->hasScreenPerm().get());
  EXPECT_EQ(model->badge(SettingsTab::permissions), TabBadge::none);

  // The permissions tab reads them when selected and at every tick even with both granted.
  probe.input = false;
  model->selectTab(SettingsTab::permissions);
  EXPECT_FALSE(model->hasAxPerm().get());
  probe.input = true;
  model->pollTick();
  EXPECT_TRUE(model->hasAxPerm().get());
  const int onPermissions = probe.probes;
  model->pollTick();
  EXPECT_EQ(probe.probes, onPermissions + 2);
}

TEST_F(SettingsModelTest, ShowingRefreshesTheLoginItemTheFlagsAndChecksSilentlyOnlyFromIdle) {
  loginItem.setStatus(platform::LoginItem::Status::notRegistered);
  prefs->refreshLaunchAtLoginStatus();
  ASSERT_FALSE(prefs->launchAtLogin().get());
  loginItem.setStatus(platform::LoginItem::Status::enabled);
  probe.input = false;

  model->windowShown();
  EXPECT_TRUE(prefs->launchAtLogin().get()) << "the system's state, read when shown";
  EXPECT_FALSE(model->hasAxPerm().get());
  EXPECT_EQ(updates.checks, std::vector<bool>{true});
  EXPECT_TRUE(model->isPolling());
  model->windowHidden();
  EXPECT_FALSE(model->isPolling());

  const auto offer = testing::sampleOffer();
  for (const update::ZVAppUpdateState& s :
       {update::ZVAppUpdateState(states::Checking{}), update::ZVAppUpdateState(states::UpToDate{}),
        update::ZVAppUpdateState(states::Available{offer}), update::ZVAppUpdateState(states::Downloading{offer}),
        update::ZVAppUpdateState(states::Installing{offer})}) {
    updates.script(s);
    model->windowShown();
    model->windowHidden();
  }
  EXPECT_EQ(updates.checks.size(), 1u) << "only idle starts the silent check";

  // A failed silent check leaves idle, so the next showing starts another.
  updates.script(states::Idle{});
  model->windowShown();
  EXPECT_EQ(updates.checks, (std::vector<bool>{true, true}));
}

TEST_F(SettingsModelTest, TheRedDotFollowsTheOfferWhicheverTabIsSelected) {
  int changes = 0;
  QObject::connect(model.get(), &SettingsWindowModel::badgesChanged, model.get(), [&] { ++changes; });
  updates.offer(testing::sampleOffer());
  model->selectTab(SettingsTab::security);
  EXPECT_EQ(model->badge(SettingsTab::general), TabBadge::red);
  EXPECT_EQ(model->badge(SettingsTab::security), TabBadge::none);
  updates.offer(std::nullopt);
  EXPECT_EQ(model->badge(SettingsTab::general), TabBadge::none);
  EXPECT_EQ(changes, 2);
}

TEST_F(SettingsModelTest, EachHostPolicySwitchStoresItsKey) {
  const struct {
    HostPolicy policy;
    const char* key;
  } cases[] = {
      {HostPolicy::allowHostControl, "zv.allowHostControl"},
      {HostPolicy::restrictFileTransfer, "zv.mac.restrictFsToReceiveDir"},
      {HostPolicy::allowRemoteTerminal, "zv.mac.allowRemoteTerminal"},
      {HostPolicy::autoPrivacyScreen, "zv.mac.autoPrivacyScreen"},
      {HostPolicy::autoLockOnDisconnect, "zv.mac.autoLockOnDisconnect"},
  };
  for (const auto& c : cases) {
    for (const bool on : {true, false}) {
      model->setHostPolicy(c.policy, on);
      EXPECT_EQ(model->hostPolicy(c.policy).get(), on) << c.key;
      EXPECT_EQ(settings().value(c.key).toBool(), on) << c.key;
    }
  }
  clearCalls();
  model->setHostPolicy(HostPolicy::allowHostControl, false);
  EXPECT_EQ(calls("zv_node_set_host_enabled"), std::vector<std::string>{"0"}) << "the engine learns it at once";
}

TEST_F(SettingsModelTest, SwitchingTheLockOnWithoutAPasswordOpensTheSheetInstead) {
  setPassword->newPassword.set(QStringLiteral("left over"));
  model->writeClientLockSwitch(true);
  EXPECT_TRUE(setPassword->showSheet().get());
  EXPECT_TRUE(setPassword->newPassword.get().isEmpty()) << "the sheet opens cleared";
  EXPECT_FALSE(setPassword->passwordError().get());
  EXPECT_FALSE(lock->clientLockEnabled().get()) << "the switch shows off again at once";
  setPassword->cancel();
  EXPECT_FALSE(lock->clientLockEnabled().get());

  model->writeClientLockSwitch(true);
  setPassword->newPassword.set(QStringLiteral("abcd"));
  setPassword->confirmPassword.set(QStringLiteral("abcd"));
  setPassword->save();
  ASSERT_TRUE(eventually([&] { return !setPassword->isSaving().get(); })) << "the store answers";
  EXPECT_TRUE(lock->clientLockEnabled().get());
  EXPECT_TRUE(lock->hasPassword().get());
  EXPECT_FALSE(lock->isClientLocked().get()) << "switching on does not lock at once";

  // Off keeps the password; on again needs no sheet.
  model->writeClientLockSwitch(false);
  EXPECT_FALSE(lock->clientLockEnabled().get());
  EXPECT_TRUE(lock->hasPassword().get());
  model->writeClientLockSwitch(true);
  EXPECT_FALSE(setPassword->showSheet().get());
  EXPECT_TRUE(lock->clientLockEnabled().get());
}

TEST_F(SettingsModelTest, ARefusedFolderSaysWhyUntilTheNextChoice) {
  const QString before = prefs->receiveFilesPath().get();
  chooser.answer = home.filePath("missing");
  model->chooseReceiveFolder();
  EXPECT_EQ(model->receiveFolderRefusal().get(), "所选位置不是一个已存在的文件夹，请重新选择");
  EXPECT_EQ(prefs->receiveFilesPath().get(), before);
  ASSERT_TRUE(QDir().mkpath(home.filePath("ok")));
  chooser.answer = home.filePath("ok");
  model->chooseReceiveFolder();
  EXPECT_FALSE(model->receiveFolderRefusal().get());
  EXPECT_EQ(prefs->receiveFilesPath().get(), home.filePath("ok"));
}

TEST_F(SettingsModelTest, PermissionActionsReachTheirLayerAndReadTheFlagsAgain) {
  using A = PermissionAction;
  using K = PermissionKind;
  model->runPermissionAction(K::accessibility, A::view);
  model->runPermissionAction(K::screenRecording, A::view);
  model->runPermissionAction(K::screenRecording, A::reveal);
  EXPECT_EQ(help.opened, (std::vector<std::string>{"input", "screen", "reveal"}));
  model->runPermissionAction(K::screenRecording, A::relaunch);
  EXPECT_EQ(relauncher.relaunches, 1);

  // "去开启" on a screen permission that is granted meanwhile asks nothing and only reads the flags.
  probe.screen = false;
  model->refreshPermissionFlags();
  probe.screen = true;
  help.opened.clear();
  model->runPermissionAction(K::screenRecording, A::request);
  EXPECT_TRUE(model->hasScreenPerm().get());
  support::testing::settle();
  EXPECT_TRUE(help.opened.empty());

  // Missing input control: the request opens its help and the flags are read.
  probe.input = false;
  model->runPermissionAction(K::accessibility, A::request);
  EXPECT_EQ(help.opened, std::vector<std::string>{"input"});
  EXPECT_FALSE(model->hasAxPerm().get());

  // Repair makes the probes forget, then reads the flags.
  probe.input = true;
  model->runPermissionAction(K::accessibility, A::repair);
  ASSERT_TRUE(eventually([&] { return model->hasAxPerm().get(); }));
  EXPECT_EQ(probe.forgotten.load(), 1);
}

}  // namespace
}  // namespace zv::app::settings
