#include "app/host_tools/file_access_rules.hpp"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <vector>

#include "app/host_tools/host_tool_texts.hpp"
#include "app/host_tools/unique_fd.hpp"

namespace zv::app::host_tools {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
// Links followed while one path is resolved; past this the rest counts as missing (a loop).
constexpr int kMaxLinks = 40;

bool exists(const std::string& path, struct stat* st = nullptr, bool follow = false) {
  struct stat local {};
  return (follow ? ::stat(path.c_str(), st ? st : &local) : ::lstat(path.c_str(), st ? st : &local)) == 0;
}

// The entry of folder that name stands for: name itself when it exists, else, when name shows the replacement
// character, the one entry whose name shows the same; else name.
std::string entryName(const std::string& folder, const std::string& name) {
  if (name.find(kReplacementCharacter) == std::string::npos || exists(joinPath(folder, name))) return name;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return name;
  std::optional<std::string> match;
  bool ambiguous = false;
  while (const dirent* e = ::readdir(dir)) {
    if (displayPath(e->d_name).toUtf8().toStdString() != name) continue;
    ambiguous = match.has_value();
    match = e->d_name;
  }
  ::closedir(dir);
  return match && !ambiguous ? *match : name;
}

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) out.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::optional<std::string> homeOfUser(const std::string& user) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwnam_r(user.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  return std::string(found->pw_dir);
}

// "~" and "~/..." stand for the home folder, "~name" for that user's.
QString expandTilde(const QString& path, const std::string& home) {
  if (!path.startsWith(u'~')) return path;
  const qsizetype slash = path.indexOf(u'/');
  const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
  const QString rest = slash < 0 ? QString() : path.mid(slash);
  if (user.isEmpty()) return QString::fromStdString(home) + rest;
  if (const auto other = homeOfUser(user.toStdString())) return QString::fromStdString(*other) + rest;
  return path;
}

bool isInvalidName(const QString& name) {
  return name.isEmpty() || name == u"." || name == u".." || name.startsWith(u'.') || name.contains(QChar(0));
}

QString lastComponentOf(const QString& text) { return text.mid(text.lastIndexOf(u'/') + 1).trimmed(); }

}  // namespace

FsError platformError(int error) {
  char buffer[256] = {};
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return {500, QString::fromLocal8Bit(text)};
}

QString displayPath(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string parentPath(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string lastPathComponent(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string joinPath(const std::string& folder, std::string_view name) {
  // Appended in place: g++ 12 takes "/" + a temporary for a possible overlap (-Wrestrict).
  std::string path = folder;
  if (folder != "/") path += '/';
  path += name;
  return path;
}

std::string canonicalPath(std::string_view path) {
  const auto parts = components(path);
  std::deque<std::string> pending(parts.begin(), parts.end());
  std::string current = "/";
  bool existing = true;  // whether current exists: below a missing item nothing is looked up
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      current = parentPath(current);
      continue;
    }
    std::string next = joinPath(current, existing ? entryName(current, part) : part);
    struct stat st {};
    if (!existing || ::lstat(next.c_str(), &st) != 0) {
      existing = false;
      current = std::move(next);
      continue;
    }
    if (S_ISLNK(st.st_mode) && ++links <= kMaxLinks) {
      std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
      const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
      if (n > 0 && static_cast<std::size_t>(n) < target.size()) {
        const std::string_view link(target.data(), static_cast<std::size_t>(n));
        const auto linkParts = components(link);
        pending.insert(pending.begin(), linkParts.begin(), linkParts.end());
        // Filled, not assigned from "/": g++ 12 takes that copy for a possible overlap (-Wrestrict).
        if (link.starts_with('/')) current.assign(1, '/');
        continue;
      }
    }
    if (S_ISLNK(st.st_mode)) existing = false;  // a loop, or a link that cannot be read
    current = std::move(next);
  }
  return current;
}

FileAccessRules::FileAccessRules(const FileAccessSettings& settings)
    : home_(canonicalPath(settings.home.empty() ? std::string("/") : settings.home)),
      restricted_(settings.restrictToReceiveFolder && settings.restrictToReceiveFolder()),
      protected_(home_, settings.stagingRoot.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{canonicalPath(settings.stagingRoot)}) {
  // Without a receive folder of its own the host receives into the home folder, never into "/".
  const QString receive = settings.receiveFolder ? expandTilde(settings.receiveFolder().trimmed(), home_) : QString();
  receiveFolder_ = receive.startsWith(u'/') ? canonicalPath(receive.toUtf8().toStdString()) : home_;
}

FsResult<std::string> FileAccessRules::validatePath(const QString& raw, bool forWrite) const {
  const QString trimmed = raw.trimmed();
  if (trimmed.isEmpty() || trimmed.contains(QChar(0))) return std::unexpected(FsError{400, texts::invalidPath()});
  const QString expanded = expandTilde(trimmed, home_);
  if (!expanded.startsWith(u'/')) return std::unexpected(FsError{400, texts::pathNotAbsolute()});
  const std::string bytes = expanded.toUtf8().toStdString();
  const std::string name = lastPathComponent(bytes);
  const bool plainName = !name.empty() && name != "." && name != "..";
  const std::string parent = canonicalPath(bytes.substr(0, bytes.size() - name.size()));
  // The item itself, its last link not followed.
  const std::string item = plainName ? joinPath(parent, entryName(parent, name)) : canonicalPath(bytes);
  struct stat st {};
  const bool present = ::lstat(item.c_str(), &st) == 0;
  if (present && S_ISLNK(st.st_mode)) {
    if (forWrite) return std::unexpected(FsError{403, texts::writeThroughSymlink()});
    return canonicalPath(item);
  }
  if (forWrite && !present) {
    if (!plainName) return std::unexpected(FsError{400, texts::invalidItemName()});
    struct stat folder {};
    if (!exists(parent, &folder, true) || !S_ISDIR(folder.st_mode)) {
      return std::unexpected(FsError{404, texts::parentMissing()});
    }
    return joinPath(parent, name);
  }
  return present ? item : canonicalPath(bytes);
}

bool FileAccessRules::insideReceiveFolder(const std::string& canonical) const {
  return isPathInside(canonical, receiveFolder_);
}

bool FileAccessRules::isSensitivePath(const std::string& canonical, bool forWrite) const {
  return protected_.isProtected(canonical, forWrite, receiveFolder_);
}

bool FileAccessRules::isSensitiveEntry(const std::string& canonical, const struct stat& st) const {
  return protected_.isProtectedEntry(canonical, st);
}

FsResult<std::string> FileAccessRules::checkPathPolicy(const QString& raw, bool forWrite) const {
  auto path = validatePath(raw, forWrite);
  if (!path) return path;
  if (restricted_ && !insideReceiveFolder(*path)) return std::unexpected(FsError{403, texts::outsideReceiveFolder()});
  if (isSensitivePath(*path, forWrite)) return std::unexpected(FsError{403, texts::protectedPath()});
  return path;
}

FsResult<UploadTarget> FileAccessRules::resolveUploadDestination(const QString& dirPath, const QString& fileName) const {
  const QString requested = dirPath.trimmed();
  auto folder = checkPathPolicy(requested.isEmpty() ? displayPath(receiveFolder_) : requested, false);
  if (!folder) return std::unexpected(folder.error());
  const QString name = lastComponentOf(fileName);
  if (isInvalidName(name)) return std::unexpected(FsError{400, texts::invalidUploadName()});
  struct stat st {};
  if (!exists(*folder, &st, true) || !S_ISDIR(st.st_mode)) return std::unexpected(FsError{404, texts::parentMissing()});
  UploadTarget target{*folder, name.toUtf8().toStdString()};
  if (isSensitivePath(joinPath(target.folder, target.name), true)) {
    return std::unexpected(FsError{403, texts::protectedPath()});
  }
  return target;
}

FsResult<std::string> FileAccessRules::newFolderName(const QString& requested) {
  const QString name = lastComponentOf(requested);
  if (isInvalidName(name)) return std::unexpected(FsError{400, texts::invalidFolderName()});
  return name.toUtf8().toStdString();
}

}  // namespace zv::app::host_tools
