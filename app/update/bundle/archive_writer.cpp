#include "app/update/bundle/archive_writer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/update/bundle/bundle_layout.hpp"
#include "app/update/bundle/release_key.hpp"
#include "app/update/bundle/tree_listing.hpp"

namespace zv::app::update::bundle {
namespace fs = std::filesystem;

struct ArchiveWriter::Handle {
  archive* a = nullptr;
  bool finished = false;
  ~Handle() {
    if (!a) return;
    if (!finished) archive_write_close(a);
    archive_write_free(a);
  }
  std::string error() const { return archive_error_string(a) ? archive_error_string(a) : "archive error"; }
};

namespace {

struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

unsigned fileType(ArchiveItem::Kind kind) {
  switch (kind) {
    case ArchiveItem::Kind::directory:
      return AE_IFDIR;
    case ArchiveItem::Kind::symlink:
      return AE_IFLNK;
    case ArchiveItem::Kind::fifo:
      return AE_IFIFO;
    case ArchiveItem::Kind::file:
    case ArchiveItem::Kind::hardlink:
      return AE_IFREG;
  }
  return AE_IFREG;
}

}  // namespace

ArchiveWriter::ArchiveWriter(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ArchiveWriter::~ArchiveWriter() = default;

BundleResult<std::unique_ptr<ArchiveWriter>> ArchiveWriter::create(const fs::path& path) {
  auto handle = std::make_unique<Handle>();
  handle->a = archive_write_new();
  // No time in the gzip header either: one tree and one key give one bundle, whenever it is packed.
  if (!handle->a || archive_write_add_filter_gzip(handle->a) != ARCHIVE_OK ||
      archive_write_set_options(handle->a, "gzip:!timestamp") != ARCHIVE_OK ||
      archive_write_set_format_pax_restricted(handle->a) != ARCHIVE_OK ||
      archive_write_open_filename(handle->a, path.c_str()) != ARCHIVE_OK) {
    return bundleFailure(BundleFault::io, path.string() + ": " + (handle->a ? handle->error() : "no archive"));
  }
  return std::unique_ptr<ArchiveWriter>(new ArchiveWriter(std::move(handle)));
}

BundleResult<void> ArchiveWriter::add(const ArchiveItem& item) {
  std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
  archive_entry_set_pathname(entry.get(), item.path.c_str());
  archive_entry_set_filetype(entry.get(), fileType(item.kind));
  archive_entry_set_perm(entry.get(), item.kind == ArchiveItem::Kind::symlink ? 0777 : item.mode);
  archive_entry_set_uid(entry.get(), 0);
  archive_entry_set_gid(entry.get(), 0);
  archive_entry_set_mtime(entry.get(), 0, 0);
  if (item.kind == ArchiveItem::Kind::symlink) archive_entry_set_symlink(entry.get(), item.link.c_str());
  if (item.kind == ArchiveItem::Kind::hardlink) archive_entry_set_hardlink(entry.get(), item.link.c_str());

  const bool hasData = item.kind == ArchiveItem::Kind::file;
  int fd = -1;
  if (hasData && !item.source.empty()) {
    fd = ::open(item.source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return bundleFailure(BundleFault::io, item.source.string() + ": " + std::strerror(errno));
  }
  struct CloseFd {
    int fd;
    ~CloseFd() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  if (hasData) {
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) != 0) return bundleFailure(BundleFault::io, item.source.string() + ": " + std::strerror(errno));
    archive_entry_set_size(entry.get(), fd >= 0 ? static_cast<la_int64_t>(st.st_size)
                                                : static_cast<la_int64_t>(item.content.size()));
  } else {
    archive_entry_set_size(entry.get(), 0);
  }
  if (archive_write_header(handle_->a, entry.get()) != ARCHIVE_OK) {
    return bundleFailure(BundleFault::io, item.path + ": " + handle_->error());
  }
  if (!hasData) return {};
  if (fd < 0) {
    if (archive_write_data(handle_->a, item.content.data(), item.content.size()) < 0) {
      return bundleFailure(BundleFault::io, item.path + ": " + handle_->error());
    }
    return {};
  }
  std::vector<char> buffer(262144);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return bundleFailure(BundleFault::io, item.source.string() + ": " + std::strerror(errno));
    if (n == 0) return {};
    if (archive_write_data(handle_->a, buffer.data(), static_cast<std::size_t>(n)) < 0) {
      return bundleFailure(BundleFault::io, item.path + ": " + handle_->error());
    }
  }
}

BundleResult<void> ArchiveWriter::finish() {
  handle_->finished = true;
  if (archive_write_close(handle_->a) != ARCHIVE_OK) return bundleFailure(BundleFault::io, handle_->error());
  return {};
}

std::string archivePath(const std::string& treePath) {
  return treePath.empty() ? std::string(kTopFolder) : std::string(kTopFolder) + "/" + treePath;
}

std::vector<ArchiveItem> bundleHeaderItems(const std::string& listText, const std::string& signature) {
  using Kind = ArchiveItem::Kind;
  return {
      {Kind::directory, archivePath(""), 0755, {}, {}, {}},
      {Kind::directory, archivePath(std::string(kBundleFolder)), 0755, {}, {}, {}},
      {Kind::file, archivePath(std::string(kListPath)), 0644, listText, {}, {}},
      {Kind::file, archivePath(std::string(kSignaturePath)), 0644, signature, {}, {}},
  };
}

ArchiveItem treeItem(const fs::path& root, const FileEntry& entry) {
  ArchiveItem item;
  item.path = archivePath(entry.path);
  item.mode = entry.mode;
  switch (entry.kind) {
    case FileEntry::Kind::directory:
      item.kind = ArchiveItem::Kind::directory;
      break;
    case FileEntry::Kind::file:
      item.kind = ArchiveItem::Kind::file;
      item.source = root / entry.path;
      break;
    case FileEntry::Kind::symlink:
      item.kind = ArchiveItem::Kind::symlink;
      item.link = entry.target;
      break;
  }
  return item;
}

BundleResult<FileList> writeBundle(const fs::path& root, const fs::path& out, const std::string& privateKeyPem,
                                   const std::string& version, const std::string& build) {
  auto list = listTree(root, version, build);
  if (!list) return std::unexpected(list.error());
  const std::string text = formatFileList(*list);
  auto signature = signMessage(privateKeyPem, text);
  if (!signature) return std::unexpected(signature.error());
  const fs::path part = out.string() + ".part";
  auto writer = ArchiveWriter::create(part);
  if (!writer) return std::unexpected(writer.error());
  auto write = [&]() -> BundleResult<void> {
    for (const ArchiveItem& item : bundleHeaderItems(text, *signature)) {
      if (auto added = (*writer)->add(item); !added) return added;
    }
    for (const FileEntry& entry : list->entries) {
      if (auto added = (*writer)->add(treeItem(root, entry)); !added) return added;
    }
    return (*writer)->finish();
  }();
  std::error_code ec;
  if (!write) {
    fs::remove(part, ec);
    return std::unexpected(write.error());
  }
  fs::rename(part, out, ec);
  if (ec) {
    const std::string why = ec.message();
    fs::remove(part, ec);
    return bundleFailure(BundleFault::io, out.string() + ": " + why);
  }
  return list;
}

}  // namespace zv::app::update::bundle
