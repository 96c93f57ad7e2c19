#include "app/tools_sheets/local_files.hpp"

#include <sys/stat.h>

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

}  // namespace zv::app::tools_sheets
