#pragma once
// The screen lock over D-Bus: org.freedesktop.ScreenSaver on the session bus (GetActive, Lock, the ActiveChanged
// signal), else logind's session on the system bus (the LockedHint property and Lock). Create it on the main
// thread; the queries work from any thread.
#include <mutex>

#include <QObject>

#include "app/platform/screen_lock/screen_lock.hpp"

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

 private:
  std::optional<bool> screenSaverActive() const;
  std::optional<bool> logindLockedHint() const;

  Options options_;
  std::mutex mutex_;
  std::function<void(bool)> onChange_;
};

}  // namespace zv::app::platform
