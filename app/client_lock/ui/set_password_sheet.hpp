#pragma once
// The password sheet over a window, shown while its model says so: the title, the caption, first the current
// password (or the system's check) when one is set, then the new password twice, the error, and the cancel and
// save buttons. Closing it by hand or Esc cancels; Return confirms the current password or saves, from any
// field. The caret starts in the step's first field.
#include <QDialog>
#include <QLineEdit>

#include "app/client_lock/set_password_model.hpp"

namespace zv::app::ui_kit {
class QXFilledButton;
class QXLabel;
}  // namespace zv::app::ui_kit

namespace zv::app::client_lock::ui {

class SetPasswordSheet : public QDialog {
  Q_OBJECT

 public:
  SetPasswordSheet(SetPasswordModel& model, QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void showStep();
  // The caret to the shown step's first field.
  void focusStep();
  QLineEdit* entry(const char* name, const QString& placeholder, support::Property<QString>& bound);

  SetPasswordModel& model_;
  ui_kit::QXLabel* title_;
  QWidget* currentStep_;
  QLineEdit* currentEdit_;
  QWidget* newStep_;
  QLineEdit* newEdit_;
  ui_kit::QXLabel* error_;
  ui_kit::QXFilledButton* save_;
};

}  // namespace zv::app::client_lock::ui
