#pragma once
// Runs the Qt event loop for a while, asleep between events. (processEvents with a time limit ignores
// WaitForMoreEvents and spins, which would put a core of its own into a CPU figure.)
#include <chrono>

#include <QEventLoop>
#include <QTimer>

namespace zv::bench {

inline void runEventsFor(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace zv::bench
