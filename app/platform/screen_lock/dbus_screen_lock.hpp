#pragma once
// The screen lock over D-Bus: org.freedesktop.ScreenSaver on the session bus (GetActive, Lock, the ActiveChanged
// signal), else logind's session on the system bus (the LockedHint property, its change signal, and Lock). The
// state is watched, never asked for on the caller's thread: it is asked once, without waiting, when the object is
// made, and follows the services' signals after that, so that the host's input and media threads read it at once.
// Create it on the main thread.
#include <atomic>
#include <mutex>

#include <QObject>
#include <QVariantMap>

#include "app/platform/screen_lock/screen_lock.hpp"

class QDBusPendingCallWatcher;

namespace zv::app::platform {

class DBusScreenLock : public QObject, public ScreenLock {
  Q_OBJECT

 public:
  struct Options {
    bool useLogind = true;  // tests on a private bus leave the machine's own session alone
    int callTimeoutMs = 500;
  };
  explicit DBusScreenLock(Options options);
  DBusScreenLock() : DBusScreenLock(Options{}) {}

  bool isLocked() override;
  std::expected<void, std::string> lockAndConfirm(int timeoutMs) override;
  void setOnChange(std::function<void(bool)> fn) override;

 private slots:
  void onActiveChanged(bool active);
  void onLogindPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

 private:
  void watchLogind();
  void onScreenSaverAnswer(QDBusPendingCallWatcher* call);
  void onLogindSessionFound(QDBusPendingCallWatcher* call);
  void onLogindHintAnswer(QDBusPendingCallWatcher* call);
  // A state the services reported (main thread); onChange hears of a signal's always, of an answer's when it
  // differs from the state known.
  void note(bool locked, bool fromSignal);
  // The state asked for and waited on: only where the caller means to wait (confirming a lock).
  bool askAndWait();

  Options options_;
  std::atomic<bool> locked_{false};
  std::mutex mutex_;
  std::function<void(bool)> onChange_;
};

}  // namespace zv::app::platform
