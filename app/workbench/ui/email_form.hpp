#pragma once
// The e-mail area of the sign-in column: the mode switch (sign in or register), the field rows (address; code with
// its send-code button and nickname while registering; password with its eye button), one message row, and the
// submit button. It draws the sign-in model's view and hands every edit and tap to the model.
#include <QWidget>

#include "app/workbench/sign_in_model.hpp"

namespace zv::app::ui_kit {
class QXFieldRow;
class QXFilledButton;
class QXMessageRow;
class QXSegmentedControl;
}  // namespace zv::app::ui_kit

namespace zv::app::workbench::ui {

class EmailForm : public QWidget {
  Q_OBJECT

 public:
  explicit EmailForm(SignInModel& model, QWidget* parent = nullptr);

 private:
  void showView(const SignInView& view);
  void showMode(bool registerMode);

  SignInModel& model_;
  ui_kit::QXSegmentedControl* modes_;
  ui_kit::QXFieldRow* email_;
  ui_kit::QXFieldRow* code_;
  ui_kit::QXFilledButton* sendCode_;
  ui_kit::QXFieldRow* nickname_;
  ui_kit::QXFieldRow* password_;
  ui_kit::QXFilledButton* eye_;
  ui_kit::QXMessageRow* message_;
  ui_kit::QXFilledButton* submit_;
};

}  // namespace zv::app::workbench::ui
