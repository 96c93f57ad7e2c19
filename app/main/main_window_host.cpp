#include "app/main/main_window_host.hpp"

#include <QCloseEvent>

namespace zv::app::shell {

WidgetMainWindow::WidgetMainWindow(QWidget& window, AppDelegate& delegate)
    : QObject(&window), window_(&window), delegate_(delegate) {
  window.installEventFilter(this);
  delegate.setMainWindow(this);
}

WidgetMainWindow::~WidgetMainWindow() { delegate_.setMainWindow(nullptr); }

void WidgetMainWindow::front() {
  if (!window_) return;
  window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void WidgetMainWindow::hide() {
  if (window_) window_->hide();
}

bool WidgetMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Close && event->spontaneous()) {
    if (!delegate_.windowShouldClose()) {
      event->ignore();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace zv::app::shell
