#pragma once
// The permissions tab's banner and its two rows: symbol, texts and the buttons each state offers, left to right.
// Pure.
#include <vector>

#include <QString>

namespace zv::app::settings {

enum class PermissionKind { accessibility, screenRecording };
enum class PermissionAction { view, repair, request, relaunch, reveal };

struct PermissionBannerView {
  bool ready = false;  // the green shield; else the orange one
  QString symbol;
  QString title;
  QString caption;
  friend bool operator==(const PermissionBannerView&, const PermissionBannerView&) = default;
};

struct PermissionRowView {
  bool granted = false;  // "已开启" in green before the buttons
  QString symbol;        // the green check when granted, else the row's own symbol
  QString title;
  QString caption;
  std::vector<PermissionAction> actions;
  friend bool operator==(const PermissionRowView&, const PermissionRowView&) = default;
};

PermissionBannerView permissionBanner(bool allGranted);
PermissionRowView permissionRow(PermissionKind kind, bool granted);
QString actionLabel(PermissionAction action);

}  // namespace zv::app::settings
