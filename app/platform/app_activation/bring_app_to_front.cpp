#include "app/platform/app_activation/bring_app_to_front.hpp"

#include <QGuiApplication>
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
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (!mayBecomeMain(*window) || isSettingsWindow(*window)) continue;
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->raise();
    window->requestActivate();
    return;
  }
}

}  // namespace zv::app::platform
