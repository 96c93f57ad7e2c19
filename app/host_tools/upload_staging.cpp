#include "app/host_tools/upload_staging.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <QRandomGenerator>

#include "app/host_tools/host_tool_texts.hpp"

namespace zv::app::host_tools {
namespace {

constexpr int kMaxNameCounter = 999;

std::string randomName() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  char text[40];
  std::snprintf(text, sizeof text, "%08x%08x%08x%08x", words[0], words[1], words[2], words[3]);
  return std::string(text) + ".part";
}

bool writeAll(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// Makes path and its missing parents; the folders made here are private.
bool makePrivateFolders(const std::string& path) {
  std::string current;
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    current = path.substr(0, i);
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The name with a suffix before its last extension: ("report.pdf", "_1765000000") -> "report_1765000000.pdf";
// "Makefile" -> "Makefile_1765000000"; "archive.tar.gz" -> "archive.tar_1765000000.gz".
std::string suffixedName(const std::string& name, const std::string& suffix) {
  const auto dot = name.find_last_of('.');
  const auto stem = dot == std::string::npos || dot == 0 ? name.size() : dot;
  // Appended in place: g++ 12 takes the insert in front of a temporary for a possible overlap (-Wrestrict).
  std::string out = name.substr(0, stem);
  out += suffix;
  out += std::string_view(name).substr(stem);
  return out;
}

// The n-th name tried for target: its own, then time-stamped, then (two uploads of one name within a second)
// the time-stamped name with a counter.
std::string candidateName(const std::string& name, std::int64_t unixSeconds, int n) {
  if (n == 0) return name;
  // Appended piece by piece, as in suffixedName (-Wrestrict).
  std::string suffix = "_";
  suffix += std::to_string(unixSeconds);
  if (n > 1) {
    suffix += '_';
    suffix += std::to_string(n);
  }
  return suffixedName(name, suffix);
}

// Copies fromDir/fromName into a new file toDir/name; EEXIST when the name is taken.
int copyExclusive(int fromDir, const std::string& fromName, int toDir, const std::string& name) {
  UniqueFd in(::openat(fromDir, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) return errno;
  UniqueFd out(::openat(toDir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out) return errno;
  std::vector<char> buffer(1 << 20);
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0 || !writeAll(out.get(), buffer.data(), static_cast<std::size_t>(n), offset)) {
      const int error = errno ? errno : EIO;
      ::unlinkat(toDir, name.c_str(), 0);
      return error;
    }
    offset += n;
  }
  ::unlinkat(fromDir, fromName.c_str(), 0);
  return 0;
}

}  // namespace

std::string descriptorPath(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

FsResult<std::string> placeWithoutOverwrite(int fromDir, const std::string& fromName, const UploadTarget& target,
                                            const FileAccessRules& rules, std::int64_t unixSeconds) {
  UniqueFd folder(::open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return std::unexpected(platformError(errno));
  if (descriptorPath(folder.get()) != target.folder) return std::unexpected(FsError{403, texts::pathChanged()});
  for (int n = 0; n <= kMaxNameCounter; ++n) {
    const std::string name = candidateName(target.name, unixSeconds, n);
    if (rules.isSensitivePath(joinPath(target.folder, name), true)) continue;
    int error = ::renameat2(fromDir, fromName.c_str(), folder.get(), name.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    // Another file system, or one that cannot promise not to replace: the bytes go into a new file.
    if (error == EXDEV || error == EINVAL || error == ENOSYS) error = copyExclusive(fromDir, fromName, folder.get(), name);
    if (error == 0) return joinPath(target.folder, name);
    if (error != EEXIST) return std::unexpected(platformError(error));
  }
  return std::unexpected(FsError{409, texts::noFreeName()});
}

UploadStaging::UploadStaging(std::string root, StagingLimits limits, Clock now)
    : root_(std::move(root)), limits_(limits), now_(now ? std::move(now) : Clock([] { return std::chrono::steady_clock::now(); })) {}

void UploadStaging::clear() {
  std::lock_guard lock(mutex_);
  while (!transfers_.empty()) removeLocked(transfers_.begin()->first);
}

FsResult<int> UploadStaging::directory() {
  if (dir_) return dir_.get();
  if (!makePrivateFolders(root_)) return std::unexpected(platformError(errno));
  UniqueFd dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return std::unexpected(platformError(errno));
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) return std::unexpected(platformError(errno));
  // Somebody else's folder, or one others can look into, never holds what a viewer sends.
  if (st.st_uid != ::geteuid()) return std::unexpected(platformError(EPERM));
  if ((st.st_mode & 077) != 0 && ::fchmod(dir.get(), 0700) != 0) return std::unexpected(platformError(errno));
  // What an earlier run left has no transfer any more.
  if (DIR* list = ::fdopendir(::dup(dir.get()))) {
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(list)) {
      const std::string name = e->d_name;
      if (name.ends_with(".part")) stale.push_back(name);
    }
    ::closedir(list);
    for (const auto& name : stale) ::unlinkat(dir.get(), name.c_str(), 0);
  }
  dir_ = std::move(dir);
  return dir_.get();
}

FsResult<std::pair<std::string, UniqueFd>> UploadStaging::createFile() {
  const auto dir = directory();
  if (!dir) return std::unexpected(dir.error());
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string name = randomName();
    UniqueFd fd(::openat(*dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd) return std::pair{std::move(name), std::move(fd)};
    if (errno != EEXIST) return std::unexpected(platformError(errno));
  }
  return std::unexpected(platformError(EEXIST));
}

void UploadStaging::removeLocked(const Key& key) {
  const auto it = transfers_.find(key);
  if (it == transfers_.end()) return;
  it->second->ended = true;
  if (dir_) ::unlinkat(dir_.get(), it->second->file.c_str(), 0);
  transfers_.erase(it);
}

std::int64_t UploadStaging::stagedBytesOf(const QString& caller) const {
  std::int64_t total = 0;
  for (const auto& [key, t] : transfers_) {
    if (key.first == caller) total += t->size;
  }
  return total;
}

void UploadStaging::removeExpired() {
  std::lock_guard lock(mutex_);
  const auto now = now_();
  std::vector<Key> expired;
  for (const auto& [key, t] : transfers_) {
    // A transfer busy with a chunk is not idle.
    std::unique_lock busy(t->lock, std::try_to_lock);
    if (busy && now - t->lastUsed > limits_.idleLimit) expired.push_back(key);
  }
  for (const auto& key : expired) removeLocked(key);
}

FsResult<std::int64_t> UploadStaging::writeChunk(const QString& caller, const std::string& transferId,
                                                 std::int64_t offset, QByteArrayView bytes) {
  removeExpired();
  const Key key{caller, transferId};
  const std::int64_t end = offset + bytes.size();
  std::shared_ptr<Transfer> t;
  {
    std::lock_guard lock(mutex_);
    const auto it = transfers_.find(key);
    if (it != transfers_.end()) {
      t = it->second;
    } else {
      if (offset != 0) return std::unexpected(FsError{409, texts::stagingExpired()});
      const auto mine = std::ranges::count_if(transfers_, [&](const auto& e) { return e.first.first == caller; });
      if (static_cast<std::size_t>(mine) >= limits_.maxTransfersPerCaller || transfers_.size() >= limits_.maxTransfers) {
        return std::unexpected(FsError{409, texts::uploadQuotaExceeded()});
      }
      auto file = createFile();
      if (!file) return std::unexpected(file.error());
      t = std::make_shared<Transfer>();
      t->caller = caller;
      t->file = std::move(file->first);
      t->fd = std::move(file->second);
      t->lastUsed = now_();
      transfers_.emplace(key, t);
    }
    if (stagedBytesOf(caller) - t->size + end > limits_.callerQuotaBytes) {
      return std::unexpected(FsError{409, texts::uploadQuotaExceeded()});
    }
  }
  std::lock_guard busy(t->lock);
  // Dropped or expired while this chunk waited for the one before it.
  if (t->ended) return std::unexpected(FsError{409, texts::stagingExpired()});
  if (t->size < offset) return std::unexpected(FsError{409, texts::chunkGap()});
  if (!writeAll(t->fd.get(), bytes.data(), static_cast<std::size_t>(bytes.size()), offset) ||
      ::ftruncate(t->fd.get(), end) != 0) {
    return std::unexpected(platformError(errno ? errno : EIO));
  }
  t->size = end;
  t->lastUsed = now_();
  return end;
}

std::string UploadStaging::stagedPath(const QString& caller, const std::string& transferId) {
  std::lock_guard lock(mutex_);
  const auto it = transfers_.find({caller, transferId});
  return it == transfers_.end() ? std::string() : joinPath(root_, it->second->file);
}

FsResult<std::string> UploadStaging::finish(
    const QString& caller, const std::string& transferId, std::int64_t totalBytes,
    const std::function<FsResult<std::string>(int dirFd, const std::string& name)>& move) {
  const Key key{caller, transferId};
  std::shared_ptr<Transfer> t;
  int dir = -1;
  {
    std::lock_guard lock(mutex_);
    const auto it = transfers_.find(key);
    if (it == transfers_.end() || !dir_) return std::unexpected(FsError{409, texts::stagingExpired()});
    t = it->second;
    dir = dir_.get();
  }
  std::unique_lock busy(t->lock);
  if (t->ended) return std::unexpected(FsError{409, texts::stagingExpired()});
  if (t->size != totalBytes) {
    const std::int64_t received = t->size;
    busy.unlock();
    discard(caller, transferId);
    return std::unexpected(FsError{409, texts::uploadSizeMismatch(totalBytes, received)});
  }
  auto saved = move(dir, t->file);
  if (!saved) return saved;
  t->ended = true;
  busy.unlock();
  std::lock_guard lock(mutex_);
  transfers_.erase(key);
  return saved;
}

void UploadStaging::discard(const QString& caller, const std::string& transferId) {
  std::shared_ptr<Transfer> t;
  {
    std::lock_guard lock(mutex_);
    const auto it = transfers_.find({caller, transferId});
    if (it == transfers_.end()) return;
    t = it->second;
  }
  // After the chunk being written, if any.
  std::lock_guard busy(t->lock);
  std::lock_guard lock(mutex_);
  const auto it = transfers_.find({caller, transferId});
  if (it != transfers_.end() && it->second == t) removeLocked(it->first);
}

FsResult<std::string> UploadStaging::stageWhole(
    QByteArrayView bytes, const std::function<FsResult<std::string>(int dirFd, const std::string& name)>& move) {
  std::pair<std::string, UniqueFd> file;
  int dir = -1;
  {
    std::lock_guard lock(mutex_);
    auto created = createFile();
    if (!created) return std::unexpected(created.error());
    file = std::move(*created);
    dir = dir_.get();
  }
  if (!writeAll(file.second.get(), bytes.data(), static_cast<std::size_t>(bytes.size()), 0)) {
    const int error = errno ? errno : EIO;
    ::unlinkat(dir, file.first.c_str(), 0);
    return std::unexpected(platformError(error));
  }
  file.second.reset();
  auto saved = move(dir, file.first);
  if (!saved) ::unlinkat(dir, file.first.c_str(), 0);
  return saved;
}

}  // namespace zv::app::host_tools
