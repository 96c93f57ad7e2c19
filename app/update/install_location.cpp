#include "app/update/install_location.hpp"

#include <unistd.h>

#include <QDir>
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
