#pragma once
// The device inspector over a window: for a computer a form of its details, its alias and its running state;
// for any other device a card with its name, which can be renamed, its details and its removal. It shows its
// model, hands it every action, and closes when the model asks.
#include <QDialog>

#include "app/tools_sheets/device_inspector_model.hpp"

class QLineEdit;
class QStackedWidget;

namespace zv::app::ui_kit {
class QXFilledButton;
class QXLabel;
class QXPlatformBadgeView;
}  // namespace zv::app::ui_kit

namespace zv::app::tools_sheets::ui {

class InfoRow;

class DeviceInspectorSheet : public QDialog {
  Q_OBJECT

 public:
  DeviceInspectorSheet(DeviceInspectorModel& model, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QWidget* makeComputerForm();
  QWidget* makeCard();
  void showState();
  // The form's height to that of the rows it shows, at least 520 wide.
  void fitForm();
  void askToDelete();

  DeviceInspectorModel& model_;
  QStackedWidget* layouts_;
  // The form.
  ui_kit::QXPlatformBadgeView* badge_;
  ui_kit::QXLabel* headerName_;
  ui_kit::QXLabel* headerCaption_;
  InfoRow* online_;
  InfoRow* modelRow_;
  InfoRow* chip_;
  InfoRow* system_;
  InfoRow* client_;
  QLineEdit* alias_;
  ui_kit::QXLabel* formRenameError_;
  QWidget* runningState_;
  QWidget* probing_;
  InfoRow* processor_;
  InfoRow* screenPerm_;
  InfoRow* accessibilityPerm_;
  InfoRow* uptime_;
  ui_kit::QXLabel* probeError_;
  // The card.
  ui_kit::QXLabel* cardName_;
  QLineEdit* renameField_;
  ui_kit::QXFilledButton* renameButton_;
  ui_kit::QXFilledButton* cancelRename_;
  ui_kit::QXFilledButton* saveRename_;
  InfoRow* cardModel_;
  InfoRow* cardChip_;
  InfoRow* cardSystem_;
  InfoRow* cardClient_;
  ui_kit::QXLabel* cardError_;
  ui_kit::QXFilledButton* delete_;
  ui_kit::QXFilledButton* cardDone_;
  bool appeared_ = false;
  bool sized_ = false;
};

}  // namespace zv::app::tools_sheets::ui
