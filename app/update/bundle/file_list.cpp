#include "app/update/bundle/file_list.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "app/update/bundle/bundle_layout.hpp"

namespace zv::app::update::bundle {
namespace {

constexpr std::string_view kHeader = "zvremote-files 1";

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::string modeText(unsigned mode) {
  std::string text(4, '0');
  for (int i = 3; i >= 0; --i, mode >>= 3) text[static_cast<std::size_t>(i)] = static_cast<char>('0' + (mode & 7));
  return text;
}

std::optional<unsigned> parseMode(std::string_view text) {
  if (text.size() != 4 || text.front() != '0') return std::nullopt;
  unsigned mode = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return std::nullopt;
    mode = mode * 8 + static_cast<unsigned>(c - '0');
  }
  return mode;
}

std::optional<std::uint64_t> parseSize(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > kMaxFileBytes) return std::nullopt;
  return value;
}

bool isDigestText(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string_view parentOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::optional<FileEntry> parseEntry(std::string_view line) {
  const auto f = split(line, ' ');
  if (f.size() < 5 || f[0].size() != 1) return std::nullopt;
  FileEntry e;
  e.path = std::string(f[4]);
  switch (f[0].front()) {
    case 'd':
    case 'f': {
      const auto mode = parseMode(f[1]);
      if (f.size() != 5 || !mode || *mode > 0777) return std::nullopt;
      e.mode = *mode;
      if (f[0].front() == 'd') {
        if (f[2] != "-" || f[3] != "-") return std::nullopt;
        e.kind = FileEntry::Kind::directory;
        return e;
      }
      const auto size = parseSize(f[2]);
      if (!size || !isDigestText(f[3])) return std::nullopt;
      e.kind = FileEntry::Kind::file;
      e.size = *size;
      e.sha256 = std::string(f[3]);
      return e;
    }
    case 'l':
      if (f.size() != 6 || f[1] != "-" || f[2] != "-" || f[3] != "-") return std::nullopt;
      e.kind = FileEntry::Kind::symlink;
      e.target = std::string(f[5]);
      return e;
    default:
      return std::nullopt;
  }
}

// Follows a link's target from the link's folder through the listed entries: every step before the last must
// be a listed folder (never another link, whose own target is checked on its own line), ".." may not climb out
// of the tree, and where it ends must be listed.
bool linkStaysInside(const FileEntry& link, const std::map<std::string, const FileEntry*, std::less<>>& byPath) {
  const std::string_view target = link.target;
  if (target.empty() || target.size() > 4096 || target.front() == '/') return false;
  std::vector<std::string_view> stack;
  if (const auto parent = parentOf(link.path); !parent.empty()) stack = split(parent, '/');
  const auto joined = [&stack] {
    std::string path;
    for (const auto& s : stack) path += (path.empty() ? "" : "/") + std::string(s);
    return path;
  };
  const auto steps = split(target, '/');
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string_view step = steps[i];
    if (step == ".") continue;
    if (step == "..") {
      if (stack.empty()) return false;
      stack.pop_back();
      continue;
    }
    if (!isSafeRelativePath(step)) return false;
    stack.push_back(step);
    const bool last = i + 1 == steps.size();
    const auto it = byPath.find(joined());
    if (it == byPath.end()) return false;
    if (!last && it->second->kind != FileEntry::Kind::directory) return false;
  }
  return !stack.empty() && byPath.contains(joined());
}

BundleResult<FileList> refused(std::size_t lineNumber, std::string_view why) {
  return bundleFailure(BundleFault::content, "file list line " + std::to_string(lineNumber) + ": " + std::string(why));
}

}  // namespace

bool isAllowedMode(FileEntry::Kind kind, unsigned mode) {
  switch (kind) {
    case FileEntry::Kind::directory:
      return mode == 0755;
    case FileEntry::Kind::file:
      return mode == 0644 || mode == 0755;
    case FileEntry::Kind::symlink:
      return true;
  }
  return false;
}

std::string allowedModesText(FileEntry::Kind kind) {
  return kind == FileEntry::Kind::directory ? "folders 0755" : "files 0644 or 0755";
}

std::string formatFileList(const FileList& list) {
  std::string text = std::string(kHeader) + "\nversion " + list.version + "\nbuild " + list.build + "\n";
  for (const FileEntry& e : list.entries) {
    switch (e.kind) {
      case FileEntry::Kind::directory:
        text += "d " + modeText(e.mode) + " - - " + e.path + "\n";
        break;
      case FileEntry::Kind::file:
        text += "f " + modeText(e.mode) + " " + std::to_string(e.size) + " " + e.sha256 + " " + e.path + "\n";
        break;
      case FileEntry::Kind::symlink:
        text += "l - - - " + e.path + " " + e.target + "\n";
        break;
    }
  }
  return text;
}

BundleResult<FileList> parseFileList(std::string_view text) {
  if (text.size() > kMaxListBytes) return bundleFailure(BundleFault::content, "file list too large");
  if (text.empty() || text.back() != '\n') return refused(0, "not ended by a line feed");
  auto lines = split(text.substr(0, text.size() - 1), '\n');
  if (lines.size() < 3 || lines[0] != kHeader) return refused(1, "not a file list");
  FileList list;
  const auto named = [](std::string_view line, std::string_view key) -> std::optional<std::string> {
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ' ') return std::nullopt;
    const auto value = line.substr(key.size() + 1);
    if (!isSafeNameText(value)) return std::nullopt;
    return std::string(value);
  };
  const auto version = named(lines[1], "version");
  const auto build = named(lines[2], "build");
  if (!version) return refused(2, "bad version");
  if (!build) return refused(3, "bad build");
  list.version = *version;
  list.build = *build;
  if (lines.size() - 3 > kMaxEntries) return bundleFailure(BundleFault::content, "too many entries");

  std::map<std::string, const FileEntry*, std::less<>> byPath;
  std::uint64_t total = 0;
  list.entries.reserve(lines.size() - 3);
  for (std::size_t i = 3; i < lines.size(); ++i) {
    auto entry = parseEntry(lines[i]);
    if (!entry) return refused(i + 1, "malformed entry");
    if (!isSafeRelativePath(entry->path)) return refused(i + 1, "unsafe path");
    if (!isAllowedMode(entry->kind, entry->mode)) {
      return refused(i + 1, "mode " + modeText(entry->mode) + " (" + allowedModesText(entry->kind) + ")");
    }
    if (entry->path == kBundleFolder || entry->path.starts_with(std::string(kBundleFolder) + "/")) {
      return refused(i + 1, "the bundle folder is not listed");
    }
    if (!list.entries.empty() && !(list.entries.back().path < entry->path)) return refused(i + 1, "out of order");
    if (const auto parent = parentOf(entry->path); !parent.empty()) {
      const auto it = byPath.find(parent);
      if (it == byPath.end() || it->second->kind != FileEntry::Kind::directory) {
        return refused(i + 1, "parent is not a listed folder");
      }
    }
    total += entry->size;
    if (total > kMaxTreeBytes) return refused(i + 1, "tree too large");
    list.entries.push_back(std::move(*entry));
    // The entries do not move again: reserved above.
    byPath.emplace(list.entries.back().path, &list.entries.back());
  }
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    const FileEntry& e = list.entries[i];
    if (e.kind == FileEntry::Kind::symlink && !linkStaysInside(e, byPath)) {
      return refused(i + 4, "link leaves the tree or points at nothing listed");
    }
  }
  return list;
}

}  // namespace zv::app::update::bundle
