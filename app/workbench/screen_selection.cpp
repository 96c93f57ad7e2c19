#include "app/workbench/screen_selection.hpp"

namespace zv::app::workbench {

Screen selectScreen(const ScreenInputs& in) {
  if (in.clientLocked && (in.signedIn || in.sessionShown)) return Screen::clientLock;
  if (in.sessionShown) return Screen::session;
  if (!in.signedIn) return Screen::signIn;
  if (in.hasScreenPermission && in.hasInputPermission && in.permissionGateCompleted) return Screen::workbench;
  return Screen::permissionGate;
}

PermissionState afterProbe(PermissionState now, bool screenGranted, bool inputGranted) {
  const bool both = screenGranted && inputGranted;
  if (screenGranted != now.hasScreenPermission || inputGranted != now.hasInputPermission) {
    now.hasScreenPermission = screenGranted;
    now.hasInputPermission = inputGranted;
    if (!both) now.gateCompleted = false;
    return now;
  }
  if (!both) now.gateCompleted = false;
  return now;
}

PermissionState afterGateCompletion(PermissionState now) {
  if (now.hasScreenPermission && now.hasInputPermission) now.gateCompleted = true;
  return now;
}

}  // namespace zv::app::workbench
