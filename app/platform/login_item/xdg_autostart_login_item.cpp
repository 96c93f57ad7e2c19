#include "app/platform/login_item/xdg_autostart_login_item.hpp"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace zv::app::platform {
namespace {

// The desktop entry's quoting of an Exec argument: in double quotes, with ", `, $ and \ escaped by a backslash,
// and % doubled (a field code otherwise).
QString quotedArgument(const QString& argument) {
  QString out;
  for (const QChar c : argument) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
      out += QLatin1Char('\\');
    } else if (c == QLatin1Char('%')) {
      out += QLatin1Char('%');
    }
    out += c;
  }
  // The desktop entry file format escapes a backslash once more for the file.
  out.replace(QLatin1String("\\"), QLatin1String("\\\\"));
  return QLatin1Char('"') + out + QLatin1Char('"');
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString program, QString autostartDirectory)
    : program_(std::move(program)), directory_(std::move(autostartDirectory)) {
  if (directory_.isEmpty()) {
    directory_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
  }
}

QString XdgAutostartLoginItem::entryPath() const { return directory_ + QStringLiteral("/zvremote.desktop"); }

QString XdgAutostartLoginItem::entryText(const QString& program) {
  return QStringLiteral("[Desktop Entry]\nType=Application\nName=ZVRemote\nExec=") + quotedArgument(program) +
         QStringLiteral("\nIcon=zvremote\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

LoginItem::Status XdgAutostartLoginItem::status() {
  QFile entry(entryPath());
  if (!entry.open(QIODevice::ReadOnly)) return Status::notRegistered;
  // A bounded read: the entry is ours, and a few lines long.
  const QList<QByteArray> lines = entry.read(64 * 1024).split('\n');
  for (const QByteArray& line : lines) {
    if (line.trimmed() == "Hidden=true") return Status::notRegistered;
  }
  return Status::enabled;
}

std::expected<void, QString> XdgAutostartLoginItem::registerItem() {
  if (!QDir().mkpath(directory_)) return std::unexpected(QStringLiteral("无法创建目录 ") + directory_);
  QSaveFile entry(entryPath());
  if (!entry.open(QIODevice::WriteOnly)) return std::unexpected(entry.errorString());
  entry.write(entryText(program_).toUtf8());
  if (!entry.commit()) return std::unexpected(entry.errorString());
  return {};
}

std::expected<void, QString> XdgAutostartLoginItem::unregisterItem() {
  QFile entry(entryPath());
  if (!entry.exists() || entry.remove()) return {};
  return std::unexpected(entry.errorString());
}

}  // namespace zv::app::platform
