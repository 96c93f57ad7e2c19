#pragma once
// The unlock vault's private folder and its files, reached only through a descriptor of the folder: the folder
// is made 0700 and refused when it is a symbolic link or another user's; files are written 0600 to a new
// temporary name that no link can redirect, synced, and renamed over the target; a file that cannot be used is
// renamed aside, never overwritten. POSIX only; any thread, one caller at a time per folder.
#include <expected>
#include <optional>

#include <QByteArray>
#include <QString>

namespace zv::app::client_lock {

class VaultFolder {
 public:
  // Creates the folder (with missing parents) 0700, or opens the existing one when it is ours and a real folder,
  // narrowing wider permissions to 0700. None when it cannot be made or is refused, or when it is missing and
  // create is false (a read makes nothing).
  static std::optional<VaultFolder> open(const QString& path, bool create);
  VaultFolder(VaultFolder&& other) noexcept;
  VaultFolder& operator=(VaultFolder&& other) noexcept;
  VaultFolder(const VaultFolder&) = delete;
  VaultFolder& operator=(const VaultFolder&) = delete;
  ~VaultFolder();

  // The file's bytes; none when there is no such file; an error when it exists but cannot be read (a link
  // counts as unreadable, it is never followed).
  std::expected<std::optional<QByteArray>, QString> read(const QString& name) const;
  // Replaces name with bytes, 0600; false when any step failed (the old file then stays as it was).
  bool write(const QString& name, const QByteArray& bytes) const;
  // Renames name to "<name>.unreadable-<seconds>-<random>" in the same folder; the new name, or none.
  std::optional<QString> moveAside(const QString& name) const;

 private:
  explicit VaultFolder(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace zv::app::client_lock
