#pragma once
// The full-window sign-in screen: the dark brand hero on the left, and on the right the sign-in column (the
// browser sign-in first and most prominent, the e-mail form folded away below it) with the reset button in the
// top right corner. It draws the sign-in model's view and hands every action to the model.
#include <QWidget>

#include "app/workbench/sign_in_model.hpp"

namespace zv::app::ui_kit {
class QXCapsuleButton;
class QXFilledButton;
class QXMessageRow;
class QXToggleRow;
}  // namespace zv::app::ui_kit

namespace zv::app::workbench::ui {

class EmailForm;

class SignInPanel : public QWidget {
  Q_OBJECT

 public:
  explicit SignInPanel(SignInModel& model, QWidget* parent = nullptr);

 protected:
  // Keeps the reset button in the sign-in side's top right corner.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* makeColumn();
  void showView(const SignInView& view);

  SignInModel& model_;
  QWidget* side_ = nullptr;
  ui_kit::QXFilledButton* appleButton_ = nullptr;
  QWidget* waitingHint_ = nullptr;
  ui_kit::QXMessageRow* banner_ = nullptr;
  ui_kit::QXToggleRow* emailToggle_ = nullptr;
  EmailForm* form_ = nullptr;
  ui_kit::QXCapsuleButton* resetButton_ = nullptr;
};

}  // namespace zv::app::workbench::ui
