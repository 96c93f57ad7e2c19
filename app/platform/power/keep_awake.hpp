#pragma once
// A hold on the system's idle sleep, so that the host stays reachable; the display may still sleep. At most one
// hold at a time. Main thread.
#include <QString>

namespace zv::app::platform {

class KeepAwake {
 public:
  virtual ~KeepAwake() = default;
  // Takes the hold, with reason as the text the system shows for it; false when the system refused. Holding
  // already: true, and nothing new is taken.
  virtual bool acquire(const QString& reason) = 0;
  virtual void release() = 0;
  virtual bool isHeld() const = 0;
};

}  // namespace zv::app::platform
