#pragma once
// The help pages written into a private folder (0700, pages 0600) and shown with the desktop's opener
// (xdg-open), which hands them to the user's browser; the program's folder is revealed the same way.
#include <QString>

#include "app/platform/permissions/permission_help.hpp"

namespace zv::app::platform {

class XdgPermissionHelp final : public PermissionHelp {
 public:
  // folder: where the pages go (made when missing); programPath: the running program; opener: the command that
  // opens an address.
  XdgPermissionHelp(QString folder, QString programPath, QString opener = QStringLiteral("xdg-open"));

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
  QString opener_;
};

}  // namespace zv::app::platform
