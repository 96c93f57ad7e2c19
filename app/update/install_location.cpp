#include "app/update/install_location.hpp"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zv::app::update {
namespace {

QString parentOf(const QString& path) { return QFileInfo(path).absolutePath(); }

bool replaceableInPlace(const QString& root) { return isWritable(parentOf(root)) && isWritable(root); }

}  // namespace

std::optional<QString> bundleInstallRoot(const QString& programPath) {
  const QFileInfo program(QFileInfo(programPath).canonicalFilePath());
  if (!program.exists() || program.dir().dirName() != QStringLiteral("bin")) return std::nullopt;
  const QString root = QFileInfo(program.absolutePath() + QStringLiteral("/..")).canonicalFilePath();
  if (root.isEmpty() || !QFileInfo(root + QStringLiteral("/bundle/files.list")).isFile()) return std::nullopt;
  return root;
}

bool installedByPackageManager(const QString& programPath) {
  const QString program = QFileInfo(programPath).canonicalFilePath();
  const qsizetype usr = program.lastIndexOf(QStringLiteral("/usr/"));
  if (usr < 0) return false;
  QFile list(program.left(usr) + QStringLiteral("/var/lib/dpkg/info/zvremote.list"));
  if (!list.open(QIODevice::ReadOnly)) return false;
  const QByteArray installed = QFile::encodeName(program.mid(usr));
  // Every line one path the package installed; bounded, as any file we read.
  for (int lines = 0; lines < 100000 && !list.atEnd(); ++lines) {
    QByteArray line = list.readLine(4096);
    if (line.endsWith('\n')) line.chop(1);
    if (line == installed) return true;
  }
  return false;
}

bool isWritable(const QString& path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; }

QString workFolderParent(const std::optional<QString>& installRoot, const QString& cacheFolder) {
  if (installRoot && replaceableInPlace(*installRoot)) return parentOf(*installRoot);
  return cacheFolder;
}

InstallChoice chooseInstallation(const std::optional<QString>& installRoot, const QString& workFolder) {
  if (!installRoot || !replaceableInPlace(*installRoot)) return InstallChoice::manual;
  if (QDir::cleanPath(parentOf(workFolder)) != QDir::cleanPath(parentOf(*installRoot))) return InstallChoice::manual;
  return InstallChoice::inPlace;
}

}  // namespace zv::app::update
