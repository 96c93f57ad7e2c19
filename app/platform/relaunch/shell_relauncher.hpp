#pragma once
// The relaunch as a detached /bin/sh that waits for this process to end (a signal-0 test every 0.1 s, giving up
// after 80 tries, 8 s) and then execs the program with its arguments; its input and output go to /dev/null.
#include <functional>

#include <QString>
#include <QStringList>

#include "app/platform/relaunch/relauncher.hpp"

namespace zv::app::platform {

class ShellRelauncher final : public Relauncher {
 public:
  // program: the executable to start (an empty path relaunches nothing); quit: ends this process's event loop.
  ShellRelauncher(QString program, QStringList arguments, std::function<void()> quit);

  void relaunch() override;

  // Starts the waiting shell for the process pid; false when the shell could not be started.
  static bool startAfterExit(qint64 pid, const QString& program, const QStringList& arguments);

 private:
  QString program_;
  QStringList arguments_;
  std::function<void()> quit_;
};

}  // namespace zv::app::platform
