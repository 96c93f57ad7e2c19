#include "app/platform/app_activation/bring_app_to_front.hpp"

#include <QApplication>
#include <QHash>
#include <QWidget>
#include <QWindow>

namespace zv::app::platform {
namespace {

// Normal windows and dialogs only: every panel type (Qt::Tool, Qt::Popup, Qt::ToolTip, Qt::SplashScreen) and
// every window kind that cannot be main has another type.
bool mayBecomeMain(const QWindow& window) {
  const Qt::WindowType type = window.type();
  return window.isVisible() && (type == Qt::Window || type == Qt::Dialog) &&
         !window.flags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

bool isSettingsWindow(const QObject& named) {
  return named.property(kWindowIdentifierProperty).toString().contains(QStringLiteral("settings"), Qt::CaseInsensitive);
}

}  // namespace

void bringAppToFront() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  // A widget window is named on its widget; the window list gives the order.
  QHash<const QWindow*, QWidget*> widgetOf;
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (const QWindow* handle = widget->windowHandle()) widgetOf.insert(handle, widget);
    }
  }
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    QWidget* widget = widgetOf.value(window);
    if (!mayBecomeMain(*window) || isSettingsWindow(*window) || (widget && isSettingsWindow(*widget))) continue;
    if (widget) {
      widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
      widget->raise();
      widget->activateWindow();
    } else {
      window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
      window->raise();
      window->requestActivate();
    }
    return;
  }
}

}  // namespace zv::app::platform
