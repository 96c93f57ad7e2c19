#include "app/settings/permission_rows.hpp"

#include "app/settings/settings_texts.hpp"

namespace zv::app::settings {

PermissionBannerView permissionBanner(bool allGranted) {
  if (allGranted) {
    return {true, QStringLiteral("checkmark.shield.fill"), texts::permissionsReadyTitle(),
            texts::permissionsReadyCaption()};
  }
  return {false, QStringLiteral("exclamationmark.shield.fill"), texts::permissionsMissingTitle(),
          texts::permissionsMissingCaption()};
}

PermissionRowView permissionRow(PermissionKind kind, bool granted) {
  const bool ax = kind == PermissionKind::accessibility;
  PermissionRowView row;
  row.granted = granted;
  row.symbol = granted ? QStringLiteral("checkmark.circle.fill")
               : ax    ? QStringLiteral("cursorarrow.motionlines")
                       : QStringLiteral("display");
  row.title = ax ? texts::accessibilityTitle() : texts::screenRecordingTitle();
  row.caption = ax ? texts::accessibilityCaption() : texts::screenRecordingCaption();
  if (granted) {
    row.actions = {PermissionAction::view};
  } else if (ax) {
    row.actions = {PermissionAction::repair, PermissionAction::request};
  } else {
    row.actions = {PermissionAction::relaunch, PermissionAction::reveal, PermissionAction::request};
  }
  return row;
}

QString actionLabel(PermissionAction action) {
  switch (action) {
    case PermissionAction::view: return texts::viewPermission();
    case PermissionAction::repair: return texts::repairPermission();
    case PermissionAction::request: return texts::requestPermission();
    case PermissionAction::relaunch: return texts::relaunchApp();
    case PermissionAction::reveal: return texts::revealApp();
  }
  return {};
}

}  // namespace zv::app::settings
