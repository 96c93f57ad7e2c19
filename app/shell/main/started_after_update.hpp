#pragma once
// Says to an update's swap that this version is up (update/started_signal.hpp) once the main window is first
// exposed on the screen. Lives as a child of the window's native window and goes once it has spoken.
#include <QObject>

class QWidget;

namespace zv::app::shell {

// Watches window, which must have been shown.
void signalStartedOnceExposed(QWidget& window);

}  // namespace zv::app::shell
