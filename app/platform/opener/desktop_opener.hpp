#pragma once
// Opens an address (a local folder or page, a web address) with the desktop's opener (xdg-open) and tells when
// nothing opened it: the opener is missing, or it reports that no program takes the address. An opener still
// running when this object goes is left to run: it may have become the user's viewer. Main thread.
#include <functional>

#include <QObject>
#include <QString>
#include <QUrl>

namespace zv::app::platform {

class DesktopOpener : public QObject {
  Q_OBJECT

 public:
  explicit DesktopOpener(QString command = QStringLiteral("xdg-open"), QObject* parent = nullptr);
  ~DesktopOpener() override;

  // failed runs, on this thread, when nothing could open url.
  void open(const QUrl& url, std::function<void()> failed);

 private:
  QString command_;
};

}  // namespace zv::app::platform
