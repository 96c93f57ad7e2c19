#include "app/shell/tray_menu_model.hpp"

#include "app/bridge/app_version.hpp"
#include "app/bridge/core_service.hpp"
#include "app/platform/permissions/permission_probe.hpp"

namespace zv::app::shell {

TrayMenuModel::TrayMenuModel(TrayMenuEnvironment environment) : env_(std::move(environment)) {}

MenuBarState TrayMenuModel::state() const {
  const bridge::ZVCoreService& core = *env_.core;
  MenuBarState s;
  s.versionTag = bridge::ZVAppVersion::tag();
  s.signedIn = core.isLoggedIn();
  if (env_.probe) {
    s.screenCaptureGranted = env_.probe->screenCaptureGranted();
    s.inputControlGranted = env_.probe->inputControlGranted();
  }
  s.signalingConnected = core.signaling.isSignalingConnected.get();
  s.activeHostCaller = core.hostSession.activeHostCaller.get();
  s.allowHostControl = core.preferences.allowHostControl().get();
  if (env_.updates) {
    s.knownUpdate = env_.updates->knownUpdate();
    s.updateService = env_.updates->hasUpdateService();
  }
  return s;
}

const support::Property<std::optional<QString>>& TrayMenuModel::activeHostCaller() const {
  return env_.core->hostSession.activeHostCaller;
}

void TrayMenuModel::run(MenuBarAction action) {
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

}  // namespace zv::app::shell
