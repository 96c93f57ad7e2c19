#pragma once
// The settings window, one for the program: 680 × 520, the tab bar over the selected tab's scrolling page (each
// page keeps its own scroll position), or the lock screen instead of everything while the client is locked; the
// set-password sheet over it. It is marked as a settings window, so that bringing the application to the front
// passes it over. It opens centred over the main window; showing it again raises it. Its title names the program
// and the tab.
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

  // Shows the window (centred over `over` when it opens and `over` shows), or raises it when shown, and gives it
  // the keyboard.
  void present(const QWidget* over = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* settingsLayout();
  void showTab(SettingsTab tab);

  SettingsWindowModel& model_;
  QStackedWidget* screens_;
  QStackedWidget* pages_ = nullptr;
  std::vector<std::pair<SettingsTab, QScrollArea*>> tabPages_;
};

}  // namespace zv::app::settings::ui
