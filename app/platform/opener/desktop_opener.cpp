#include "app/platform/opener/desktop_opener.hpp"

#include <QProcess>

namespace zv::app::platform {

DesktopOpener::DesktopOpener(QString command, QObject* parent) : QObject(parent), command_(std::move(command)) {}

DesktopOpener::~DesktopOpener() {
  for (QProcess* running : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
    running->disconnect();
    // Not killed, and not waited for: the process ends on its own.
    running->setParent(nullptr);
  }
}

void DesktopOpener::open(const QUrl& url, std::function<void()> failed) {
  auto* process = new QProcess(this);
  process->setProgram(command_);
  process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
  // The opener's own chatter is no business of the program's output.
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process->setStandardOutputFile(QProcess::nullDevice());
  connect(process, &QProcess::errorOccurred, this, [process, failed](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    failed();
    process->deleteLater();
  });
  connect(process, &QProcess::finished, this, [process, failed](int code, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit || code != 0) failed();
    process->deleteLater();
  });
  process->start();
}

}  // namespace zv::app::platform
