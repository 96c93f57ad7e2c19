#pragma once
// The settings window's tab bar: one button a tab (symbol with its badge dot, title), the selected one on a
// white rounded plate in the brand colour.
#include <QAbstractButton>
#include <QWidget>

#include "app/settings/settings_window_model.hpp"

namespace zv::app::settings::ui {

class SettingsTabButton : public QAbstractButton {
  Q_OBJECT

 public:
  SettingsTabButton(SettingsTab tab, QWidget* parent);
  void setSelected(bool selected);
  void setBadge(TabBadge badge);
  bool isSelected() const { return selected_; }
  TabBadge badge() const { return badge_; }
  QSize sizeHint() const override { return {64, 50}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SettingsTab tab_;
  bool selected_ = false;
  TabBadge badge_ = TabBadge::none;
};

class SettingsTabBar : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsTabBar(SettingsWindowModel& model, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showState();

  SettingsWindowModel& model_;
  std::vector<std::pair<SettingsTab, SettingsTabButton*>> buttons_;
};

}  // namespace zv::app::settings::ui
