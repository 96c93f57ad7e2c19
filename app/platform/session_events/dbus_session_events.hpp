#pragma once
// The session's returns as D-Bus tells them: logind's PrepareForSleep(false) on the system bus (woke from
// sleep), the ScreenSaver's ActiveChanged(false) on the session bus (the screens woke), and the Unlock signal and
// Active property of this process's logind session (unlocked, active again).
#include <QDBusConnection>
#include <QDBusMessage>

#include "app/platform/session_events/session_events.hpp"

namespace zv::app::platform {

class DBusSessionEvents final : public SessionEvents {
  Q_OBJECT

 public:
  DBusSessionEvents(QDBusConnection systemBus = QDBusConnection::systemBus(),
                    QDBusConnection sessionBus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

 private slots:
  void onPrepareForSleep(bool sleeping);
  void onScreenSaverActiveChanged(bool active);
  void onSessionUnlock();
  void onSessionPropertiesChanged(const QDBusMessage& message);

 private:
  QDBusConnection system_;
  QDBusConnection session_;
};

}  // namespace zv::app::platform
