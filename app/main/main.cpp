// zvremote: the host and the client of this machine in one process. A later start hands the addresses it was
// given (or, with none, a request to show the window) to the instance that runs, and ends.
#include <cstdio>

#include <QApplication>
#include <QCoro/QCoroTask>

#include "app/platform/url_scheme/instance_start.hpp"
#include "app/platform/url_scheme/local_socket_url_relay.hpp"
#include "app/main/app_container.hpp"
#include "app/main/program_start.hpp"
#include "app/main/termination_signals.hpp"
#include "app/ui_kit/scroll_area_accessible.hpp"
#include "app/ui_kit/symbols.hpp"

int main(int argc, char** argv) {
  using namespace zv::app;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("zvremote"));
  QApplication::setDesktopFileName(QStringLiteral("zvremote"));
  QApplication::setWindowIcon(ui_kit::applicationIcon());
  // Closing the main window does what the preferences say, not what Qt decides.
  QApplication::setQuitOnLastWindowClosed(false);
  ui_kit::installAccessibleScrollAreas();

  const QList<QUrl> opened = shell::openedAddresses(QApplication::arguments());
  platform::LocalSocketUrlRelay relay;
  const auto started = QCoro::waitFor(platform::startInstance(relay, shell::addressesToHandOver(opened)));
  if (!started) {
    std::fprintf(stderr, "zvremote: %s\n", qPrintable(started.error()));
    return 1;
  }
  if (*started == platform::InstanceStart::handedOver) return 0;

  shell::AppContainerOptions options;
  options.programPath = QApplication::applicationFilePath();
  shell::AppContainer container(std::move(options), [] { QCoreApplication::quit(); });
  // A request from the system to end quits as the menu's quit does.
  shell::TerminationSignals termination;
  QObject::connect(&termination, &shell::TerminationSignals::quitRequested, &container,
                   [&container] { container.delegate().quitExplicitly(); });
  container.start(opened, relay);
  return app.exec();
}
