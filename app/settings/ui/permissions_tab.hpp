#pragma once
// The permissions tab: the banner that says whether this machine can be controlled (with "刷新"), and a row per
// permission with the buttons its state offers. Drawn again whenever a flag changes.
#include <QWidget>

#include "app/settings/settings_window_model.hpp"

class QVBoxLayout;

namespace zv::app::settings::ui {

class PermissionsTab : public QWidget {
  Q_OBJECT

 public:
  explicit PermissionsTab(SettingsWindowModel& model, QWidget* parent = nullptr);

 private:
  void redraw();
  QWidget* banner();
  QWidget* row(PermissionKind kind, bool granted, QWidget* parent);

  SettingsWindowModel& model_;
  QVBoxLayout* column_;
  QWidget* content_ = nullptr;
};

}  // namespace zv::app::settings::ui
