#pragma once
// The main window as the application delegate reaches it: fronting it (also from hidden or minimised), hiding
// it, and asking the delegate before the user's close goes through.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "app/shell/app_delegate.hpp"

namespace zv::app::shell {

class WidgetMainWindow final : public QObject, public MainWindowHost {
  Q_OBJECT

 public:
  WidgetMainWindow(QWidget& window, AppDelegate& delegate);
  ~WidgetMainWindow() override;

  void front() override;
  void hide() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
  AppDelegate& delegate_;
};

}  // namespace zv::app::shell
