#pragma once
// The settings window's model over the recording core and doubles of every layer it reaches: host preferences
// on a scratch settings file, the client lock on a fake keychain, the permission probe, help, requests and
// relaunch, a folder chooser, and an update source whose state the test scripts.
#include <QTemporaryDir>

#include "app/fake_core/service_fixture.hpp"
#include "app/platform/folder_chooser/fake_folder_chooser.hpp"
#include "app/platform/keychain/fake_keychain.hpp"
#include "app/platform/login_item/fake_login_item.hpp"
#include "app/platform/permissions/fake_permission_help.hpp"
#include "app/platform/permissions/fake_permission_probe.hpp"
#include "app/platform/power/fake_power.hpp"
#include "app/platform/relaunch/fake_relauncher.hpp"
#include "app/platform/system_auth/fake_system_authenticator.hpp"
#include "app/settings/settings_window_model.hpp"

namespace zv::app::settings::testing {

// The update manager's interface with scripted states; it records what it was asked.
class ScriptedUpdates final : public UpdateSource {
 public:
  const support::Property<update::ZVAppUpdateState>& state() const override { return state_; }
  const support::Property<std::optional<update::ZVAvailableUpdateInfo>>& latestAvailable() const override {
    return latest_;
  }
  update::UpdateRoute route() const override { return routeShown; }
  void checkForUpdates(bool silent) override { checks.push_back(silent); }
  void startUpdate() override { ++starts; }
  void cancelDownload() override { ++cancels; }
  void openPackage() override { ++packageOpens; }

  void script(update::ZVAppUpdateState state) { state_.set(std::move(state)); }
  void offer(std::optional<update::ZVAvailableUpdateInfo> info) { latest_.set(std::move(info)); }

  update::UpdateRoute routeShown = update::UpdateRoute::inApp;
  std::vector<bool> checks;  // silent or not, in order
  int starts = 0;
  int cancels = 0;
  int packageOpens = 0;

 private:
  support::Property<update::ZVAppUpdateState> state_{update::states::Idle{}};
  support::Property<std::optional<update::ZVAvailableUpdateInfo>> latest_;
};

inline update::ZVAvailableUpdateInfo sampleOffer() {
  update::ZVAvailableUpdateInfo info;
  info.version = QStringLiteral("2.1.0");
  info.build = QStringLiteral("42");
  info.sizeBytes = 12'500'000;
  info.sizeLabel = QStringLiteral("12.5 MB");
  info.notes = QStringLiteral("修复若干问题");
  return info;
}

class SettingsFixture : public bridge::testing::ServiceFixture {
 protected:
  SettingsFixture() {
    makeService();
    makePreferences();
    lock = std::make_unique<client_lock::ClientLock>(
        client_lock::ClientLockEnvironment{.settings = &settings(), .keychain = &keychain});
    setPassword = std::make_unique<client_lock::SetPasswordModel>(*lock, systemAuth);
    lockScreen = std::make_unique<client_lock::LockScreenModel>(*lock, systemAuth);
    requests = std::make_unique<platform::PermissionRequests>(probe, help);
    makeModel();
  }
  ~SettingsFixture() override {
    model.reset();
    requests.reset();
    lockScreen.reset();
    setPassword.reset();
    lock.reset();
    prefs.reset();
    destroyService();
  }

  QSettings& settings() { return svc().settings(); }
  void makeModel() {
    model = std::make_unique<SettingsWindowModel>(SettingsWindowEnvironment{.core = &svc(),
                                                                            .prefs = prefs.get(),
                                                                            .updates = &updates,
                                                                            .lock = lock.get(),
                                                                            .setPassword = setPassword.get(),
                                                                            .lockScreen = lockScreen.get(),
                                                                            .probe = &probe,
                                                                            .requests = requests.get(),
                                                                            .help = &help,
                                                                            .relauncher = &relauncher});
  }
  // The preferences as a new start of the program reads them from the same file.
  void makePreferences() {
    prefs = std::make_unique<shell::HostPreferences>(shell::HostPreferencesEnvironment{.settings = &settings(),
                                                                                       .keepAwake = &keepAwake,
                                                                                       .powerSource = &power,
                                                                                       .loginItem = &loginItem,
                                                                                       .homePath = home.path(),
                                                                                       .folderChooser = &chooser,
                                                                                       .openUrl = {}});
  }

  QTemporaryDir home;
  platform::FakeKeychain keychain;
  platform::FakeKeepAwake keepAwake;
  platform::FakePowerSource power;
  platform::FakeLoginItem loginItem;
  platform::FakeFolderChooser chooser;
  platform::FakePermissionProbe probe;
  platform::FakePermissionHelp help;
  platform::FakeRelauncher relauncher;
  platform::FakeSystemAuthenticator systemAuth;
  ScriptedUpdates updates;
  std::unique_ptr<shell::HostPreferences> prefs;
  std::unique_ptr<client_lock::ClientLock> lock;
  std::unique_ptr<client_lock::SetPasswordModel> setPassword;
  std::unique_ptr<client_lock::LockScreenModel> lockScreen;
  std::unique_ptr<platform::PermissionRequests> requests;
  std::unique_ptr<SettingsWindowModel> model;
};

}  // namespace zv::app::settings::testing
