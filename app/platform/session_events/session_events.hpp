#pragma once
// Word that the machine or its session came back: from sleep, from a screen saver or lock, or to the front of
// the seat. Main thread.
#include <QObject>

namespace zv::app::platform {

class SessionEvents : public QObject {
  Q_OBJECT

 public:
  enum class Reason { systemWoke, screensWoke, sessionActive, screenUnlocked };
  Q_ENUM(Reason)
  using QObject::QObject;

 signals:
  void cameBack(zv::app::platform::SessionEvents::Reason reason);
};

}  // namespace zv::app::platform
