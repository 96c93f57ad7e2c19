#pragma once
// The general tab: launch at login with its hint, keep awake and the close action as pop-up menus, the
// received-files folder with its two buttons (and why a choice was refused), the default picture quality, and
// the update card. Every control shows the preference it writes.
#include <QComboBox>
#include <QWidget>

#include "app/settings/settings_window_model.hpp"

namespace zv::app::ui_kit {
class QXLabel;
class QXSegmentedControl;
}  // namespace zv::app::ui_kit

namespace zv::app::settings::ui {

class GeneralTab : public QWidget {
  Q_OBJECT

 public:
  explicit GeneralTab(SettingsWindowModel& model, QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* loginAndWindowCard();
  QWidget* receiveFolderCard();
  QWidget* presetCard();
  void showReceivePath();

  SettingsWindowModel& model_;
  ui_kit::QXLabel* path_ = nullptr;
};

}  // namespace zv::app::settings::ui
