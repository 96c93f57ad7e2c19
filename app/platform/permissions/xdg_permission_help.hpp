#pragma once
// The help pages written into a private folder (0700, pages 0600) and shown with the desktop's opener
// (xdg-open), which hands them to the user's browser; the program's folder is revealed the same way.
#include <functional>

#include <QString>
#include <QUrl>

#include "app/platform/permissions/permission_help.hpp"

namespace zv::app::platform {

class XdgPermissionHelp final : public PermissionHelp {
 public:
  // folder: where the pages go (made when missing); programPath: the running program; open: opens an address
  // with the desktop's opener.
  XdgPermissionHelp(QString folder, QString programPath, std::function<void(const QUrl&)> open);

  void openInputControlHelp() override;
  void openScreenCaptureHelp() override;
  void revealApplication() override;

  // The folder the program uses: $XDG_RUNTIME_DIR/zvremote/help, else the user's cache folder.
  static QString defaultFolder();

 private:
  void openPage(const QString& name, const QString& title, const QString& body);
  void open(const QString& path);

  QString folder_;
  QString programPath_;
  std::function<void(const QUrl&)> open_;
};

}  // namespace zv::app::platform
