#include "app/platform/permissions/xdg_permission_help.hpp"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include "app/platform/permissions/permission_help_texts.hpp"

namespace zv::app::platform {

XdgPermissionHelp::XdgPermissionHelp(QString folder, QString programPath, std::function<void(const QUrl&)> open)
    : folder_(std::move(folder)), programPath_(std::move(programPath)), open_(std::move(open)) {}

QString XdgPermissionHelp::defaultFolder() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  const QString base =
      runtime.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) : runtime;
  return base + QStringLiteral("/zvremote/help");
}

void XdgPermissionHelp::openInputControlHelp() {
  openPage(QStringLiteral("input-control.html"), texts::inputControlHelpTitle(), texts::inputControlHelp().join(u'\n'));
}

void XdgPermissionHelp::openScreenCaptureHelp() {
  openPage(QStringLiteral("screen-capture.html"), texts::screenCaptureHelpTitle(),
           texts::screenCaptureHelp().join(u'\n'));
}

void XdgPermissionHelp::revealApplication() {
  if (!programPath_.isEmpty()) open(QFileInfo(programPath_).absolutePath());
}

void XdgPermissionHelp::openPage(const QString& name, const QString& title, const QString& body) {
  if (!QDir().mkpath(folder_)) return;
  QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QString html = QStringLiteral("<!doctype html><meta charset=\"utf-8\"><title>") + title.toHtmlEscaped() +
                 QStringLiteral("</title><h1>") + title.toHtmlEscaped() + QStringLiteral("</h1>");
  for (const QString& paragraph : body.split(u'\n')) html += QStringLiteral("<p>") + paragraph.toHtmlEscaped() + QStringLiteral("</p>");
  const QString path = folder_ + u'/' + name;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(html.toUtf8());
  if (!file.commit()) return;
  open(path);
}

void XdgPermissionHelp::open(const QString& path) {
  if (open_) open_(QUrl::fromLocalFile(path));
}

}  // namespace zv::app::platform
