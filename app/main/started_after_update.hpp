#pragma once
// Says to an update's swap that this version is up (update/started_signal.hpp) once the main window is first
// on the screen.

class QWidget;

namespace zv::app::shell {

// Watches window, which must have been shown.
void signalStartedOnceExposed(QWidget& window);

}  // namespace zv::app::shell
