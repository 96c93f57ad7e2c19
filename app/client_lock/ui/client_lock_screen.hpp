#pragma once
// The lock screen: on the page colour, a card with the lock symbol, the title and caption, the password entry
// with its unlock button, the hints, and the button of the system's check. It covers whatever the window holds
// underneath and takes the keyboard while shown; the window removes it once the client is unlocked.
#include <QLineEdit>
#include <QWidget>

#include "app/client_lock/lock_screen_model.hpp"

namespace zv::app::ui_kit {
class QXFilledButton;
class QXLabel;
}  // namespace zv::app::ui_kit

namespace zv::app::client_lock::ui {

class ClientLockScreen : public QWidget {
  Q_OBJECT

 public:
  explicit ClientLockScreen(LockScreenModel& model, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void showView(const LockScreenView& view);

  LockScreenModel& model_;
  QLineEdit* password_;
  ui_kit::QXFilledButton* unlock_;
  ui_kit::QXLabel* hints_;
  ui_kit::QXFilledButton* system_;
};

}  // namespace zv::app::client_lock::ui
