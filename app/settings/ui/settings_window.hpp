#pragma once
// The settings window, one for the program: 680 × 520, the tab bar over a scrolling page with the selected tab,
// or the lock screen instead of everything while the client is locked; the set-password sheet over it. It is
// marked as a settings window, so that bringing the application to the front passes it over. Showing it again
// raises it.
#include <QScrollArea>
#include <QStackedWidget>
#include <QWidget>

#include "app/settings/settings_window_model.hpp"

namespace zv::app::settings::ui {

// The name the window's system window carries (a settings window, for the front-bringing).
inline constexpr char kSettingsWindowIdentifier[] = "zv.settings";

class SettingsWindow : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsWindow(SettingsWindowModel& model, QWidget* parent = nullptr);

  // Shows the window, or raises it when shown, and gives it the keyboard.
  void present();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* settingsLayout();
  void showTab(SettingsTab tab);

  SettingsWindowModel& model_;
  QStackedWidget* screens_;
  QScrollArea* scroll_ = nullptr;
  std::vector<std::pair<SettingsTab, QWidget*>> tabPages_;
};

}  // namespace zv::app::settings::ui
