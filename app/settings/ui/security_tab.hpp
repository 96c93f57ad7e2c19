#pragma once
// The security tab: the host-policy switches, then the client-lock card with its switch and the password
// button that opens the set-password sheet.
#include <QWidget>

#include "app/settings/settings_window_model.hpp"

namespace zv::app::settings::ui {

class SecurityTab : public QWidget {
  Q_OBJECT

 public:
  explicit SecurityTab(SettingsWindowModel& model, QWidget* parent = nullptr);
};

}  // namespace zv::app::settings::ui
