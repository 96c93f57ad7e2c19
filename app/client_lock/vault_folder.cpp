#include "app/client_lock/vault_folder.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace zv::app::client_lock {
namespace {

QString randomSuffix() { return QString::number(QRandomGenerator::system()->generate64(), 16); }

bool writeAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

std::optional<VaultFolder> VaultFolder::open(const QString& path, bool create) {
  if (path.isEmpty() || !QDir::isAbsolutePath(path)) return std::nullopt;
  const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
  if (create) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return std::nullopt;
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  }
  // Opened without following a link, then checked on the descriptor itself, so nothing can swap it in between.
  const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  VaultFolder folder(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::nullopt;
  if ((st.st_mode & 0077) != 0 && ::fchmod(fd, 0700) != 0) return std::nullopt;
  return folder;
}

VaultFolder::VaultFolder(VaultFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

VaultFolder& VaultFolder::operator=(VaultFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

VaultFolder::~VaultFolder() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::optional<QByteArray>, QString> VaultFolder::read(const QString& name) const {
  const QByteArray file = QFile::encodeName(name);
  const int fd = ::openat(fd_, file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<QByteArray>{};
    return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
  }
  QByteArray bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const QString why = QString::fromLocal8Bit(std::strerror(errno));
      ::close(fd);
      return std::unexpected(why);
    }
    if (n == 0) break;
    bytes.append(chunk, n);
  }
  ::close(fd);
  return std::optional<QByteArray>{std::move(bytes)};
}

bool VaultFolder::write(const QString& name, const QByteArray& bytes) const {
  const QByteArray target = QFile::encodeName(name);
  const QByteArray temporary = QFile::encodeName(u'.' + name + u'.' + randomSuffix());
  // A new name: O_EXCL fails on anything already there, a planted link included.
  const int fd = ::openat(fd_, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = writeAll(fd, bytes) && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::renameat(fd_, temporary.constData(), fd_, target.constData()) != 0) {
    ::unlinkat(fd_, temporary.constData(), 0);
    return false;
  }
  ::fsync(fd_);  // the rename itself reaches the disk
  return true;
}

std::optional<QString> VaultFolder::moveAside(const QString& name) const {
  const QString aside = name + QStringLiteral(".unreadable-") + QString::number(std::time(nullptr)) + u'-' + randomSuffix();
  if (::renameat(fd_, QFile::encodeName(name).constData(), fd_, QFile::encodeName(aside).constData()) != 0) {
    return std::nullopt;
  }
  ::fsync(fd_);
  return aside;
}

}  // namespace zv::app::client_lock
