#include "app/host_tools/file_browsing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <QCollator>

#include "app/host_tools/host_tool_texts.hpp"
#include "app/host_tools/unique_fd.hpp"
#include "app/host_tools/upload_staging.hpp"

namespace zv::app::host_tools {
namespace {

struct Entry {
  peer_rpc::RemoteFSItem item;
  QString folded;  // case folded once, so that case is ignored whatever the locale's collation does with it
};

QStringView run(QStringView text, qsizetype from, bool digits) {
  qsizetype end = from;
  while (end < text.size() && text[end].isDigit() == digits) ++end;
  return text.sliced(from, end - from);
}

// As a file browser orders names: runs of digits by their value, the rest by the locale's collation.
int naturalCompare(QStringView a, QStringView b, const QCollator& collator) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool digits = a[i].isDigit();
    if (digits != b[j].isDigit()) return collator.compare(a.sliced(i), b.sliced(j));
    QStringView x = run(a, i, digits), y = run(b, j, digits);
    i += x.size();
    j += y.size();
    int c = 0;
    if (digits) {
      while (x.size() > 1 && x.front() == u'0') x = x.sliced(1);
      while (y.size() > 1 && y.front() == u'0') y = y.sliced(1);
      c = x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : x.compare(y);
    } else {
      c = collator.compare(x, y);
    }
    if (c != 0) return c;
  }
  return (a.size() - i) == (b.size() - j) ? 0 : (a.size() - i) < (b.size() - j) ? -1 : 1;
}

std::vector<peer_rpc::RemoteFSShortcut> shortcuts(const FileAccessRules& rules) {
  const std::string& home = rules.home();
  std::vector<peer_rpc::RemoteFSShortcut> rows{{QStringLiteral("接收目录"), displayPath(rules.receiveFolder())}};
  if (!rules.restricted()) {
    rows.push_back({QStringLiteral("桌面"), displayPath(joinPath(home, "Desktop"))});
    rows.push_back({QStringLiteral("下载"), displayPath(joinPath(home, "Downloads"))});
    rows.push_back({QStringLiteral("文稿"), displayPath(joinPath(home, "Documents"))});
    rows.push_back({QStringLiteral("主目录"), displayPath(home)});
  }
  std::vector<peer_rpc::RemoteFSShortcut> unique;
  for (auto& row : rows) {
    if (std::ranges::none_of(unique, [&](const auto& u) { return u.path == row.path; })) unique.push_back(std::move(row));
  }
  return unique;
}

std::optional<QString> parentOfListing(const FileAccessRules& rules, const std::string& listed) {
  if (listed == "/") return std::nullopt;
  if (rules.restricted() && listed == rules.receiveFolder()) return std::nullopt;
  const std::string parent = parentPath(listed);
  if (rules.restricted() && !rules.insideReceiveFolder(parent)) return std::nullopt;
  if (rules.isSensitivePath(parent, false)) return std::nullopt;
  return displayPath(parent);
}

}  // namespace

FsResult<peer_rpc::RemoteFSListResponse> listDirectory(const FileAccessRules& rules,
                                                       const std::optional<QString>& path) {
  const QString requested = path ? path->trimmed() : QString();
  const auto listed = rules.checkPathPolicy(requested.isEmpty() ? displayPath(rules.receiveFolder()) : requested, false);
  if (!listed) return std::unexpected(listed.error());
  UniqueFd fd(::open(listed->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR) return std::unexpected(FsError{404, texts::folderMissing(displayPath(*listed))});
    return std::unexpected(platformError(errno));
  }
  if (descriptorPath(fd.get()) != *listed) return std::unexpected(FsError{403, texts::pathChanged()});
  DIR* dir = ::fdopendir(::dup(fd.get()));
  if (!dir) return std::unexpected(platformError(errno));

  const QCollator collator;
  std::vector<Entry> entries;
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.starts_with('.')) continue;
    struct stat st {};
    if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string canonical = joinPath(*listed, name);
    if (S_ISLNK(st.st_mode)) {
      // A link is checked for where it leads, and shown only when something is there.
      canonical = canonicalPath(canonical);
      if (rules.restricted() && !rules.insideReceiveFolder(canonical)) continue;
      if (rules.isSensitivePath(canonical, false)) continue;
      if (::stat(canonical.c_str(), &st) != 0) continue;
    } else if (rules.isSensitiveEntry(canonical, st)) {
      continue;
    }
    const bool isDir = S_ISDIR(st.st_mode);
    peer_rpc::RemoteFSItem item{displayPath(name), displayPath(canonical), isDir,
                                isDir ? 0 : static_cast<std::int64_t>(st.st_size),
                                static_cast<std::int64_t>(st.st_mtim.tv_sec)};
    QString folded = item.name.toCaseFolded();
    entries.push_back({std::move(item), std::move(folded)});
  }
  ::closedir(dir);
  std::ranges::stable_sort(entries, [&](const Entry& a, const Entry& b) {
    if (a.item.is_dir != b.item.is_dir) return a.item.is_dir;
    return naturalCompare(a.folded, b.folded, collator) < 0;
  });
  peer_rpc::RemoteFSListResponse reply{displayPath(*listed), parentOfListing(rules, *listed), {}, shortcuts(rules)};
  reply.items.reserve(entries.size());
  for (auto& e : entries) reply.items.push_back(std::move(e.item));
  return reply;
}

FsResult<QString> makeDirectory(const FileAccessRules& rules, const QString& dirPath, const QString& folderName) {
  const auto parent = rules.checkPathPolicy(dirPath, false);
  if (!parent) return std::unexpected(parent.error());
  const auto name = FileAccessRules::newFolderName(folderName);
  if (!name) return std::unexpected(name.error());
  const auto target = rules.checkPathPolicy(displayPath(joinPath(*parent, *name)), true);
  if (!target) return std::unexpected(target.error());
  // Made through the checked folder itself, so that a folder swapped in meanwhile is not written to.
  UniqueFd folder(::open(parentPath(*target).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return std::unexpected(platformError(errno));
  if (descriptorPath(folder.get()) != parentPath(*target)) return std::unexpected(FsError{403, texts::pathChanged()});
  if (::mkdirat(folder.get(), lastPathComponent(*target).c_str(), 0755) != 0) {
    return std::unexpected(platformError(errno));
  }
  return displayPath(*target);
}

}  // namespace zv::app::host_tools
