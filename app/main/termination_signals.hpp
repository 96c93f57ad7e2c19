#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, `systemctl --user stop`, a package upgrade, a terminal closed) as a
// request to quit on the main thread, so that the program ends in order as a quit from its menu does, instead of
// at once. The handlers only write to a pipe that the event loop watches. One per process.
#include <QObject>

class QSocketNotifier;

namespace zv::app::shell {

class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

 signals:
  // The first signal; later ones are taken as the same request.
  void quitRequested();

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace zv::app::shell
