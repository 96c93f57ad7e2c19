#include "app/tools_sheets/local_files.hpp"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "app/tools_sheets/remote_files_texts.hpp"

namespace zv::app::tools_sheets {
namespace {

class FileSource final : public bridge::UploadSource {
 public:
  FileSource(std::unique_ptr<QFile> file, std::int64_t size) : file_(std::move(file)), size_(size) {}
  std::int64_t size() const override { return size_; }
  std::expected<QByteArray, QString> read(std::int64_t offset, std::int64_t length) override {
    const QString name = QFileInfo(file_->fileName()).fileName();
    if (!file_->seek(offset)) return std::unexpected(texts::unreadableFile(name, file_->errorString()));
    QByteArray bytes = file_->read(length);
    if (bytes.size() != length && file_->error() != QFileDevice::NoError) {
      return std::unexpected(texts::unreadableFile(name, file_->errorString()));
    }
    return bytes;
  }

 private:
  std::unique_ptr<QFile> file_;
  std::int64_t size_;
};

}  // namespace

std::expected<std::shared_ptr<bridge::UploadSource>, QString> openUploadFile(const QString& path) {
  const QFileInfo info(path);
  const QString name = info.fileName();
  // A pipe would block the open; a device has no size to check. Asked of the path first, then of what was
  // opened, in case the path changed in between.
  if (info.exists() && !info.isFile()) return std::unexpected(texts::notARegularFile(name));
  auto file = std::make_unique<QFile>(path);
  if (!file->open(QIODevice::ReadOnly)) return std::unexpected(texts::unreadableFile(name, file->errorString()));
  struct stat opened {};
  if (::fstat(file->handle(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
    return std::unexpected(texts::notARegularFile(name));
  }
  const std::int64_t size = opened.st_size;
  return std::make_shared<FileSource>(std::move(file), size);
}

std::expected<void, QString> saveWholeFile(const QString& path, const QByteArray& data) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
    return std::unexpected(file.errorString());
  }
  return {};
}

std::expected<QString, QString> freePathIn(const QString& folder, const QString& name) {
  constexpr int kMaxTries = 1000;
  const QDir dir(folder);
  if (!QDir().mkpath(folder)) return std::unexpected(texts::folderNotMade(folder));
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString extension = dot > 0 ? name.mid(dot) : QString();
  for (int n = 1; n <= kMaxTries; ++n) {
    const QString candidate = n == 1 ? name : QStringLiteral("%1 (%2)%3").arg(stem, QString::number(n), extension);
    // A dangling link counts as taken too.
    const QFileInfo at(dir.filePath(candidate));
    if (!at.exists() && !at.isSymLink()) return at.filePath();
  }
  return std::unexpected(texts::noFreeName(name));
}

}  // namespace zv::app::tools_sheets
