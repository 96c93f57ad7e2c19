#pragma once
// The settings window's model: the selected tab, the two permission flags behind the badges and the permissions
// tab (polled once a second while the window is shown, and only while that matters), what showing the window
// does (the login item's state read again, the flags, a silent update check from idle), and the tabs' actions
// over the host preferences, the core service's host-control switch, the client lock with its password sheet,
// the update manager and the permission requests. The lock screen replaces the tabs while the client is locked.
// Main thread.
#include <chrono>
#include <functional>

#include <QObject>
#include <QTimer>

#include "app/bridge/core_service.hpp"
#include "app/client_lock/client_lock.hpp"
#include "app/client_lock/lock_screen_model.hpp"
#include "app/client_lock/set_password_model.hpp"
#include "app/platform/permissions/permission_help.hpp"
#include "app/platform/permissions/permission_requests.hpp"
#include "app/platform/relaunch/relauncher.hpp"
#include "app/settings/permission_rows.hpp"
#include "app/settings/security_rows.hpp"
#include "app/settings/settings_tab.hpp"
#include "app/settings/update_source.hpp"
#include "app/shell/host_preferences.hpp"
#include "app/support/task.hpp"

namespace zv::app::settings {

struct SettingsWindowEnvironment {
  bridge::ZVCoreService* core = nullptr;
  shell::HostPreferences* prefs = nullptr;
  UpdateSource* updates = nullptr;
  client_lock::ClientLock* lock = nullptr;
  client_lock::SetPasswordModel* setPassword = nullptr;
  client_lock::LockScreenModel* lockScreen = nullptr;
  platform::PermissionProbe* probe = nullptr;
  platform::PermissionRequests* requests = nullptr;
  platform::PermissionHelp* help = nullptr;
  platform::Relauncher* relauncher = nullptr;
  // Whether the host's desktop can show the privacy shield.
  bool privacyShieldAvailable = true;
  // Whether a tray shows the program's icon (closing the window can hide it there); none: as if one did.
  std::function<bool()> trayShown{};
};

class SettingsWindowModel : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kPermissionPollInterval{1000};

  explicit SettingsWindowModel(SettingsWindowEnvironment environment, QObject* parent = nullptr);

  const support::Property<SettingsTab>& selectedTab() const { return selectedTab_; }
  const support::Property<bool>& hasScreenPerm() const { return hasScreenPerm_; }
  const support::Property<bool>& hasAxPerm() const { return hasAxPerm_; }
  bool allGranted() const { return hasScreenPerm_.get() && hasAxPerm_.get(); }
  TabBadge badge(SettingsTab tab) const;
  bool isPolling() const { return pollTimer_.isActive(); }

  shell::HostPreferences& prefs() { return *env_.prefs; }
  bool trayShown() const { return !env_.trayShown || env_.trayShown(); }
  UpdateSource& updates() { return *env_.updates; }
  client_lock::ClientLock& lock() { return *env_.lock; }
  client_lock::SetPasswordModel& setPassword() { return *env_.setPassword; }
  client_lock::LockScreenModel& lockScreen() { return *env_.lockScreen; }

  void selectTab(SettingsTab tab);
  // Re-reads both flags without asking the user anything.
  void refreshPermissionFlags();
  // The window came on screen: the login item's state, the flags, the silent check from idle, the polling.
  void windowShown();
  void windowHidden();
  void appBecameActive() { refreshPermissionFlags(); }
  // One tick of the one-second timer.
  void pollTick();

  // The general tab. A refused folder leaves the path and says why until the next choice.
  void chooseReceiveFolder();
  const support::Property<std::optional<QString>>& receiveFolderRefusal() const { return receiveFolderRefusal_; }

  // The security tab.
  const support::Property<bool>& hostPolicy(HostPolicy policy) const;
  bool privacyShieldAvailable() const { return env_.privacyShieldAvailable; }
  void setHostPolicy(HostPolicy policy, bool on);
  // The client-lock switch: on without a password opens the sheet instead.
  void writeClientLockSwitch(bool on);
  void openSetPasswordSheet() { env_.setPassword->open(); }

  // The permissions tab.
  void runPermissionAction(PermissionKind kind, PermissionAction action);

 signals:
  // The badges' inputs changed (a flag, the offer).
  void badgesChanged();

 private:
  static QCoro::Task<> runRepair(support::TaskGuard<SettingsWindowModel> self);
  static QCoro::Task<> runScreenRequest(support::TaskGuard<SettingsWindowModel> self);

  SettingsWindowEnvironment env_;
  support::Property<SettingsTab> selectedTab_{SettingsTab::general};
  support::Property<bool> hasScreenPerm_;
  support::Property<bool> hasAxPerm_;
  support::Property<std::optional<QString>> receiveFolderRefusal_;
  QTimer pollTimer_;
  support::TaskSet tasks_;
};

}  // namespace zv::app::settings
