#include "app/update/bundle/archive_reader.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "app/update/bundle/bundle_layout.hpp"

namespace zv::app::update::bundle {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kChunk = 262144;

// A name from the archive as messages may show it: bytes outside printable ASCII become "?".
std::string printable(std::string_view text) {
  std::string out(text.substr(0, 200));
  for (char& c : out) {
    if (c < 0x20 || c > 0x7e) c = '?';
  }
  return out;
}

std::string systemText(std::string_view what, int error) { return printable(what) + ": " + std::strerror(error); }

struct ReadHandle {
  archive* a = archive_read_new();
  ~ReadHandle() {
    if (a) archive_read_free(a);
  }
  std::string error() const { return archive_error_string(a) ? archive_error_string(a) : "archive error"; }
};

enum class Type { directory, file, symlink };

struct Named {
  std::string rel;  // path in the tree; empty for the tree itself
  Type type;
};

// The entry's place in the tree, when the entry is a plain folder, file or link with a safe path in the top folder.
BundleResult<Named> nameOf(archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  if (!raw) return bundleFailure(BundleFault::content, "an entry without a readable name");
  std::string path = raw;
  if (archive_entry_hardlink(entry)) return bundleFailure(BundleFault::content, "hard link: " + printable(path));
  Type type;
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
      type = Type::directory;
      if (path.size() > 1 && path.back() == '/') path.pop_back();
      break;
    case AE_IFREG:
      type = Type::file;
      break;
    case AE_IFLNK:
      type = Type::symlink;
      break;
    default:
      return bundleFailure(BundleFault::content, "device, FIFO or socket: " + printable(path));
  }
  if (path == kTopFolder) return Named{{}, type};
  const std::string prefix = std::string(kTopFolder) + "/";
  if (!path.starts_with(prefix) || !isSafeRelativePath(std::string_view(path).substr(prefix.size()))) {
    return bundleFailure(BundleFault::content, "unsafe path: " + printable(path));
  }
  return Named{path.substr(prefix.size()), type};
}

// Where the tree is unpacked: every entry is made relative to the folder made for it, whose own parts are
// folders that were made here and so hold no links.
class Extraction {
 public:
  ~Extraction() {
    if (rootFd_ >= 0) ::close(rootFd_);
  }

  BundleResult<void> begin(const fs::path& root) {
    if (::mkdir(root.c_str(), 0700) != 0) return bundleFailure(BundleFault::io, systemText(root.string(), errno));
    root_ = root;
    rootFd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd_ < 0) return bundleFailure(BundleFault::io, systemText(root.string(), errno));
    return makeFolder(std::string(kBundleFolder));
  }
  BundleResult<void> makeFolder(const std::string& rel) {
    if (::mkdirat(rootFd_, rel.c_str(), 0700) != 0) return bundleFailure(BundleFault::io, systemText(rel, errno));
    return {};
  }
  BundleResult<void> makeLink(const std::string& rel, const std::string& target) {
    if (::symlinkat(target.c_str(), rootFd_, rel.c_str()) != 0) {
      return bundleFailure(BundleFault::io, systemText(rel, errno));
    }
    return {};
  }
  BundleResult<int> createFile(const std::string& rel) {
    const int fd = ::openat(rootFd_, rel.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return bundleFailure(BundleFault::io, systemText(rel, errno));
    return fd;
  }
  BundleResult<void> writeSmallFile(const std::string& rel, const std::string& bytes) {
    auto fd = createFile(rel);
    if (!fd) return std::unexpected(fd.error());
    auto written = writeAll(*fd, bytes.data(), bytes.size(), rel);
    if (written && ::fchmod(*fd, 0644) != 0) written = bundleFailure(BundleFault::io, systemText(rel, errno));
    ::close(*fd);
    return written;
  }
  static BundleResult<void> writeAll(int fd, const void* data, std::size_t size, const std::string& rel) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::write(fd, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return bundleFailure(BundleFault::io, systemText(rel, errno));
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return {};
  }
  // The listed modes of the folders, innermost first, then the tree's own folders.
  BundleResult<void> finish(const FileList& list) {
    for (auto it = list.entries.rbegin(); it != list.entries.rend(); ++it) {
      if (it->kind != FileEntry::Kind::directory) continue;
      if (::fchmodat(rootFd_, it->path.c_str(), it->mode, 0) != 0) {
        return bundleFailure(BundleFault::io, systemText(it->path, errno));
      }
    }
    if (::fchmodat(rootFd_, std::string(kBundleFolder).c_str(), 0755, 0) != 0 || ::fchmod(rootFd_, 0755) != 0) {
      return bundleFailure(BundleFault::io, systemText(root_.string(), errno));
    }
    return {};
  }
  // Removes what was unpacked (nothing when the folder could not be made: it may be someone else's).
  void discard() {
    if (root_.empty()) return;
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  fs::path root_;
  int rootFd_ = -1;
};

class BundleReader {
 public:
  BundleReader(const ReadOptions& options, Extraction* out) : options_(options), out_(out) {}

  BundleResult<FileList> read(const fs::path& path) {
    ReadHandle h;
    if (!h.a || archive_read_support_filter_gzip(h.a) != ARCHIVE_OK ||
        archive_read_support_format_tar(h.a) != ARCHIVE_OK ||
        archive_read_open_filename(h.a, path.c_str(), 65536) != ARCHIVE_OK) {
      return bundleFailure(BundleFault::unreadable, h.a ? h.error() : "no archive");
    }
    archive_entry* entry = nullptr;
    for (;;) {
      const int r = archive_read_next_header(h.a, &entry);
      if (r == ARCHIVE_EOF) break;
      if (r != ARCHIVE_OK) return bundleFailure(BundleFault::unreadable, h.error());
      auto named = nameOf(entry);
      if (!named) return std::unexpected(named.error());
      auto taken = list_ ? takeTreeEntry(h, entry, *named) : takeHeaderEntry(h, entry, *named);
      if (!taken) return std::unexpected(taken.error());
    }
    if (!list_) return bundleFailure(BundleFault::signature, "no signed file list");
    for (std::size_t i = 0; i < seen_.size(); ++i) {
      if (!seen_[i]) return bundleFailure(BundleFault::content, "missing: " + list_->entries[i].path);
    }
    if (out_) {
      if (auto done = out_->finish(*list_); !done) return std::unexpected(done.error());
    }
    return std::move(*list_);
  }

 private:
  // In front of the tree: its top folder, the bundle folder, the list and its signature, once each.
  BundleResult<void> takeHeaderEntry(ReadHandle& h, archive_entry* entry, const Named& named) {
    const bool folder = named.type == Type::directory;
    const bool file = named.type == Type::file;
    if (!headerSeen_.insert(named.rel).second) return bundleFailure(BundleFault::content, "twice: " + named.rel);
    if ((named.rel.empty() || named.rel == kBundleFolder) && folder) return {};
    if (named.rel == kListPath && file) return readSmall(h, entry, kMaxListBytes, listText_);
    if (named.rel == kSignaturePath && file) return readSmall(h, entry, kSignatureBytes, signature_);
    return bundleFailure(BundleFault::signature, "the bundle does not begin with its signed list");
  }

  BundleResult<void> readSmall(ReadHandle& h, archive_entry* entry, std::size_t limit, std::optional<std::string>& into) {
    std::string bytes;
    std::vector<char> buffer(4096);
    for (;;) {
      const la_ssize_t n = archive_read_data(h.a, buffer.data(), buffer.size());
      if (n < 0) return bundleFailure(BundleFault::unreadable, h.error());
      if (n == 0) break;
      if (bytes.size() + static_cast<std::size_t>(n) > limit) {
        return bundleFailure(BundleFault::signature, printable(archive_entry_pathname(entry)) + ": too large");
      }
      bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    into = std::move(bytes);
    if (listText_ && signature_) return adoptList();
    return {};
  }

  BundleResult<void> adoptList() {
    if (!verifySignature(options_.key, *listText_, *signature_)) {
      return bundleFailure(BundleFault::signature, "the signature does not verify with the release key");
    }
    auto list = parseFileList(*listText_);
    if (!list) return std::unexpected(list.error());
    if (auto meets = checkExpectation(*list, options_.expected); !meets) return std::unexpected(meets.error());
    if (out_) {
      if (auto w = out_->writeSmallFile(std::string(kListPath), *listText_); !w) return w;
      if (auto w = out_->writeSmallFile(std::string(kSignaturePath), *signature_); !w) return w;
    }
    for (std::size_t i = 0; i < list->entries.size(); ++i) index_.emplace(list->entries[i].path, i);
    seen_.assign(list->entries.size(), false);
    list_ = std::move(*list);
    return {};
  }

  BundleResult<void> takeTreeEntry(ReadHandle& h, archive_entry* entry, const Named& named) {
    const auto it = index_.find(named.rel);
    if (it == index_.end()) return bundleFailure(BundleFault::content, "not listed: " + printable(named.rel));
    const std::size_t i = it->second;
    const FileEntry& listed = list_->entries[i];
    if (seen_[i]) return bundleFailure(BundleFault::content, "twice: " + listed.path);
    if (const auto slash = listed.path.rfind('/'); slash != std::string::npos) {
      if (!seen_[index_.at(listed.path.substr(0, slash))]) {
        return bundleFailure(BundleFault::content, "before its folder: " + listed.path);
      }
    }
    const Type wanted = listed.kind == FileEntry::Kind::directory ? Type::directory
                        : listed.kind == FileEntry::Kind::file    ? Type::file
                                                                  : Type::symlink;
    if (named.type != wanted) return bundleFailure(BundleFault::content, listed.path + ": not of the listed kind");
    if (wanted != Type::symlink && (archive_entry_perm(entry) & 07777) != listed.mode) {
      return bundleFailure(BundleFault::content, listed.path + ": mode differs from the list");
    }
    seen_[i] = true;
    switch (wanted) {
      case Type::directory:
        return out_ ? out_->makeFolder(listed.path) : BundleResult<void>{};
      case Type::symlink: {
        const char* target = archive_entry_symlink(entry);
        if (!target || target != listed.target) {
          return bundleFailure(BundleFault::content, listed.path + ": link target differs from the list");
        }
        return out_ ? out_->makeLink(listed.path, listed.target) : BundleResult<void>{};
      }
      case Type::file:
        return takeFile(h, entry, listed);
    }
    return {};
  }

  BundleResult<void> takeFile(ReadHandle& h, archive_entry* entry, const FileEntry& listed) {
    if (archive_entry_size_is_set(entry) && static_cast<std::uint64_t>(archive_entry_size(entry)) != listed.size) {
      return bundleFailure(BundleFault::content, listed.path + ": size differs from the list");
    }
    int fd = -1;
    if (out_) {
      auto created = out_->createFile(listed.path);
      if (!created) return std::unexpected(created.error());
      fd = *created;
    }
    struct CloseFd {
      int fd;
      ~CloseFd() {
        if (fd >= 0) ::close(fd);
      }
    } closer{fd};
    Sha256 hash;
    std::uint64_t total = 0;
    std::vector<std::uint8_t> buffer(kChunk);
    for (;;) {
      const la_ssize_t n = archive_read_data(h.a, buffer.data(), buffer.size());
      if (n < 0) return bundleFailure(BundleFault::unreadable, h.error());
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
      if (total > listed.size) return bundleFailure(BundleFault::content, listed.path + ": larger than listed");
      const std::span<const std::uint8_t> piece(buffer.data(), static_cast<std::size_t>(n));
      hash.update(piece);
      if (fd >= 0) {
        if (auto w = Extraction::writeAll(fd, piece.data(), piece.size(), listed.path); !w) return w;
      }
    }
    if (total != listed.size || hash.finishHex() != listed.sha256) {
      return bundleFailure(BundleFault::content, listed.path + ": content differs from the list");
    }
    if (fd >= 0 && ::fchmod(fd, listed.mode) != 0) return bundleFailure(BundleFault::io, systemText(listed.path, errno));
    return {};
  }

  const ReadOptions& options_;
  Extraction* out_;
  std::set<std::string> headerSeen_;
  std::optional<std::string> listText_;
  std::optional<std::string> signature_;
  std::optional<FileList> list_;
  std::map<std::string, std::size_t, std::less<>> index_;
  std::vector<bool> seen_;
};

}  // namespace

BundleResult<FileList> readBundle(const fs::path& archive, const ReadOptions& options) {
  std::optional<Extraction> out;
  if (options.extractTo) {
    out.emplace();
    if (auto begun = out->begin(*options.extractTo); !begun) {
      out->discard();
      return std::unexpected(begun.error());
    }
  }
  auto list = BundleReader(options, out ? &*out : nullptr).read(archive);
  if (!list && out) out->discard();
  return list;
}

}  // namespace zv::app::update::bundle
