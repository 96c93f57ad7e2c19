#include "app/update/started_signal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>

#include "app/update/relaunch_script.hpp"

namespace zv::app::update {

void signalStartedAfterUpdate() {
  const QByteArray path = qgetenv(kStartedFileVariable);
  if (path.isEmpty()) return;
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace zv::app::update
