#include "app/update/bundle/tree_listing.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/update/bundle/bundle_layout.hpp"

namespace zv::app::update::bundle {
namespace fs = std::filesystem;
namespace {

std::string systemText(const std::string& what, int error) { return what + ": " + std::strerror(error); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads a regular file (never through a link), at most limit bytes: passes calls chunk(data) for each piece.
template <class Chunk>
BundleResult<std::uint64_t> readFile(const fs::path& path, std::uint64_t limit, Chunk chunk) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return bundleFailure(BundleFault::io, systemText(path.string(), errno));
  std::vector<std::uint8_t> buffer(262144);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return bundleFailure(BundleFault::io, systemText(path.string(), errno));
    if (n == 0) return total;
    total += static_cast<std::uint64_t>(n);
    if (total > limit) return bundleFailure(BundleFault::content, path.string() + ": larger than allowed");
    chunk(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
  }
}

BundleResult<std::string> readSmallFile(const fs::path& path, std::size_t limit) {
  std::string text;
  auto read = readFile(path, limit, [&](std::span<const std::uint8_t> piece) {
    text.append(reinterpret_cast<const char*>(piece.data()), piece.size());
  });
  if (!read) return std::unexpected(read.error());
  return text;
}

// Every folder, file and link below root, sorted by path; the "bundle" folder is passed over when allowed and
// refused otherwise.
BundleResult<std::vector<FileEntry>> describeTree(const fs::path& root, bool passOverBundleFolder) {
  std::vector<FileEntry> entries;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return bundleFailure(BundleFault::io, root.string() + ": " + ec.message());
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return bundleFailure(BundleFault::io, root.string() + ": " + ec.message());
    const fs::path& path = it->path();
    const std::string rel = path.lexically_relative(root).generic_string();
    if (rel == kBundleFolder) {
      if (!passOverBundleFolder) return bundleFailure(BundleFault::content, "the tree has a bundle folder of its own");
      it.disable_recursion_pending();
      continue;
    }
    if (entries.size() >= kMaxEntries) return bundleFailure(BundleFault::content, "too many entries");
    if (!isSafeRelativePath(rel)) return bundleFailure(BundleFault::content, "unsafe name: " + rel);
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return bundleFailure(BundleFault::io, rel + ": " + ec.message());
    FileEntry e;
    e.path = rel;
    const unsigned mode = static_cast<unsigned>(status.permissions()) & 07777;
    switch (status.type()) {
      case fs::file_type::directory:
        e.kind = FileEntry::Kind::directory;
        e.mode = mode;
        break;
      case fs::file_type::regular: {
        e.kind = FileEntry::Kind::file;
        e.mode = mode;
        Sha256 hash;
        auto size = readFile(path, kMaxFileBytes, [&](std::span<const std::uint8_t> piece) { hash.update(piece); });
        if (!size) return std::unexpected(size.error());
        e.size = *size;
        e.sha256 = hash.finishHex();
        break;
      }
      case fs::file_type::symlink:
        e.kind = FileEntry::Kind::symlink;
        e.target = fs::read_symlink(path, ec).string();
        if (ec) return bundleFailure(BundleFault::io, rel + ": " + ec.message());
        break;
      default:
        return bundleFailure(BundleFault::content, rel + ": not a file, folder or link");
    }
    if (!isAllowedMode(e.kind, mode)) {
      char text[8];
      std::snprintf(text, sizeof text, "%04o", mode);
      return bundleFailure(BundleFault::content, rel + ": mode " + text + " (" + allowedModesText(e.kind) + ")");
    }
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
  return entries;
}

const char* kindName(FileEntry::Kind kind) {
  switch (kind) {
    case FileEntry::Kind::directory:
      return "folder";
    case FileEntry::Kind::file:
      return "file";
    case FileEntry::Kind::symlink:
      return "link";
  }
  return "entry";
}

// Why the tree's entries are not the listed ones: the first path where they part.
std::string firstDifference(const std::vector<FileEntry>& listed, const std::vector<FileEntry>& found) {
  for (std::size_t i = 0; i < std::max(listed.size(), found.size()); ++i) {
    if (i >= found.size()) return "missing: " + listed[i].path;
    if (i >= listed.size()) return "not listed: " + found[i].path;
    const FileEntry& l = listed[i];
    const FileEntry& f = found[i];
    if (l.path != f.path) return l.path < f.path ? "missing: " + l.path : "not listed: " + f.path;
    if (l.kind != f.kind) return f.path + ": a " + kindName(f.kind) + ", listed as a " + kindName(l.kind);
    if (l.mode != f.mode) return f.path + ": mode differs from the list";
    if (l.size != f.size || l.sha256 != f.sha256) return f.path + ": content differs from the list";
    if (l.target != f.target) return f.path + ": link target differs from the list";
  }
  return {};
}

}  // namespace

BundleResult<void> checkExpectation(const FileList& list, const ListExpectation& expected) {
  if (expected.version && *expected.version != list.version) {
    return bundleFailure(BundleFault::content, "the bundle is version " + list.version + ", not " + *expected.version);
  }
  if (expected.build && *expected.build != list.build) {
    return bundleFailure(BundleFault::content, "the bundle is build " + list.build + ", not " + *expected.build);
  }
  return {};
}

BundleResult<FileList> listTree(const fs::path& root, const std::string& version, const std::string& build) {
  auto entries = describeTree(root, false);
  if (!entries) return std::unexpected(entries.error());
  // Read back, so that what is signed is a list that holds.
  return parseFileList(formatFileList(FileList{version, build, std::move(*entries)}));
}

BundleResult<FileList> checkTree(const fs::path& root, const PublicKey& key, const ListExpectation& expected) {
  const fs::path folder = root / kBundleFolder;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return bundleFailure(BundleFault::signature, "no bundle folder");
  for (const auto& item : fs::directory_iterator(folder, ec)) {
    const std::string rel = std::string(kBundleFolder) + "/" + item.path().filename().string();
    if ((rel != kListPath && rel != kSignaturePath) || !fs::is_regular_file(item.symlink_status(ec))) {
      return bundleFailure(BundleFault::content, "not part of a bundle: " + rel);
    }
  }
  if (ec) return bundleFailure(BundleFault::io, folder.string() + ": " + ec.message());
  auto text = readSmallFile(root / kListPath, kMaxListBytes);
  auto signature = readSmallFile(root / kSignaturePath, kSignatureBytes);
  if (!text || !signature) return bundleFailure(BundleFault::signature, "the signed list cannot be read");
  if (!verifySignature(key, *text, *signature)) return bundleFailure(BundleFault::signature, "the signature does not verify");
  auto list = parseFileList(*text);
  if (!list) return std::unexpected(list.error());
  if (auto meets = checkExpectation(*list, expected); !meets) return std::unexpected(meets.error());
  auto found = describeTree(root, true);
  if (!found) return std::unexpected(found.error());
  if (const std::string why = firstDifference(list->entries, *found); !why.empty()) {
    return bundleFailure(BundleFault::content, why);
  }
  return list;
}

}  // namespace zv::app::update::bundle
