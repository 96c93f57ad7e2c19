#include "app/settings/settings_window_model.hpp"

namespace zv::app::settings {

SettingsWindowModel::SettingsWindowModel(SettingsWindowEnvironment environment, QObject* parent)
    : QObject(parent),
      env_(environment),
      hasScreenPerm_(env_.probe->screenCaptureGranted()),
      hasAxPerm_(env_.probe->inputControlGranted()) {
  pollTimer_.setInterval(kPermissionPollInterval);
  pollTimer_.setTimerType(Qt::PreciseTimer);
  connect(&pollTimer_, &QTimer::timeout, this, &SettingsWindowModel::pollTick);
  const auto changed = [this](const auto&) { emit badgesChanged(); };
  hasScreenPerm_.observe(this, changed);
  hasAxPerm_.observe(this, changed);
  env_.updates->latestAvailable().observe(this, changed);
}

TabBadge SettingsWindowModel::badge(SettingsTab tab) const {
  return tabBadge(tab, allGranted(), env_.updates->latestAvailable().get().has_value());
}

void SettingsWindowModel::selectTab(SettingsTab tab) {
  selectedTab_.set(tab);
  if (tab == SettingsTab::permissions) refreshPermissionFlags();
}

void SettingsWindowModel::refreshPermissionFlags() {
  hasScreenPerm_.set(env_.probe->screenCaptureGranted());
  hasAxPerm_.set(env_.probe->inputControlGranted());
}

void SettingsWindowModel::windowShown() {
  env_.prefs->refreshLaunchAtLoginStatus();
  refreshPermissionFlags();
  if (showingStartsSilentCheck(env_.updates->state().get())) env_.updates->checkForUpdates(true);
  pollTimer_.start();
}

void SettingsWindowModel::windowHidden() { pollTimer_.stop(); }

void SettingsWindowModel::pollTick() {
  if (pollsPermissions(selectedTab_.get(), hasScreenPerm_.get(), hasAxPerm_.get())) refreshPermissionFlags();
}

void SettingsWindowModel::chooseReceiveFolder() { receiveFolderRefusal_.set(env_.prefs->chooseReceiveFolder()); }

const support::Property<bool>& SettingsWindowModel::hostPolicy(HostPolicy policy) const {
  switch (policy) {
    case HostPolicy::allowHostControl: return env_.core->preferences.allowHostControl();
    case HostPolicy::restrictFileTransfer: return env_.prefs->restrictFileTransferToReceiveFolder();
    case HostPolicy::allowRemoteTerminal: return env_.prefs->allowRemoteTerminal();
    case HostPolicy::autoPrivacyScreen: return env_.prefs->autoPrivacyScreenOnConnect();
    case HostPolicy::autoLockOnDisconnect: break;
  }
  return env_.prefs->autoLockScreenOnDisconnect();
}

void SettingsWindowModel::setHostPolicy(HostPolicy policy, bool on) {
  switch (policy) {
    case HostPolicy::allowHostControl: return env_.core->setAllowHostControl(on);
    case HostPolicy::restrictFileTransfer: return env_.prefs->setRestrictFileTransferToReceiveFolder(on);
    case HostPolicy::allowRemoteTerminal: return env_.prefs->setAllowRemoteTerminal(on);
    case HostPolicy::autoPrivacyScreen: return env_.prefs->setAutoPrivacyScreenOnConnect(on);
    case HostPolicy::autoLockOnDisconnect: return env_.prefs->setAutoLockScreenOnDisconnect(on);
  }
}

void SettingsWindowModel::writeClientLockSwitch(bool on) {
  if (lockSwitchEffect(on, env_.lock->hasPassword().get()) == LockSwitchEffect::openSetPasswordSheet) {
    openSetPasswordSheet();
    return;
  }
  env_.lock->setClientLockEnabled(on);
}

void SettingsWindowModel::runPermissionAction(PermissionKind kind, PermissionAction action) {
  const bool ax = kind == PermissionKind::accessibility;
  switch (action) {
    case PermissionAction::view:
      ax ? env_.help->openInputControlHelp() : env_.help->openScreenCaptureHelp();
      return;
    case PermissionAction::repair:
      tasks_.spawn(this, &SettingsWindowModel::runRepair);
      return;
    case PermissionAction::request:
      if (ax) {
        env_.requests->hasInputControl(true);
      } else if (!env_.probe->screenCaptureGranted()) {
        // Nothing waits for the request: a grant recorded later shows through the polling.
        tasks_.spawn(this, &SettingsWindowModel::runScreenRequest);
      }
      refreshPermissionFlags();
      return;
    case PermissionAction::relaunch:
      env_.relauncher->relaunch();
      return;
    case PermissionAction::reveal:
      env_.requests->revealApplication();
      return;
  }
}

QCoro::Task<> SettingsWindowModel::runRepair(support::TaskGuard<SettingsWindowModel> self) {
  co_await self->env_.requests->resetGrants();
  if (!self) co_return;
  self->refreshPermissionFlags();
}

QCoro::Task<> SettingsWindowModel::runScreenRequest(support::TaskGuard<SettingsWindowModel> self) {
  co_await self->env_.requests->requestScreenCapture();
  if (!self) co_return;
  self->refreshPermissionFlags();
}

}  // namespace zv::app::settings
