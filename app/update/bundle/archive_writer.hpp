#pragma once
// Writing a release bundle: a gzip tarball (POSIX pax) whose first entries are the top folder, the bundle folder,
// the signed list and its signature, followed by the tree in the list's order. Entries carry no owner and no
// time, so that one tree and one key always give the same bytes.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/update/bundle/file_list.hpp"

namespace zv::app::update::bundle {

// One entry of a tarball, named by its full path in the archive.
struct ArchiveItem {
  enum class Kind { directory, file, symlink, hardlink, fifo };
  Kind kind = Kind::file;
  std::string path;
  unsigned mode = 0644;
  std::string content;          // a file's bytes, when source is empty
  std::filesystem::path source; // a file whose bytes are read as it is written
  std::string link;             // a symbolic link's target, or the entry a hard link names
};

class ArchiveWriter {
 public:
  // Creates (or replaces) the tarball at path.
  static BundleResult<std::unique_ptr<ArchiveWriter>> create(const std::filesystem::path& path);
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  BundleResult<void> add(const ArchiveItem& item);
  // Ends the archive; it is complete only when this succeeds.
  BundleResult<void> finish();

 private:
  struct Handle;
  explicit ArchiveWriter(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// The archive path of a path in the tree ("zvremote/" + path; "zvremote" for the tree itself).
std::string archivePath(const std::string& treePath);
// What goes in front of the tree: the top folder, the bundle folder, the list text and its signature.
std::vector<ArchiveItem> bundleHeaderItems(const std::string& listText, const std::string& signature);
// The archive entry of one listed entry of the tree at root.
ArchiveItem treeItem(const std::filesystem::path& root, const FileEntry& entry);

// Packs the tree at root as a bundle of version and build signed with the private key: lists the tree, signs
// the list and writes the tarball at out (through a ".part" file, so that out is whole or absent). Returns the
// list it signed.
BundleResult<FileList> writeBundle(const std::filesystem::path& root, const std::filesystem::path& out,
                                   const std::string& privateKeyPem, const std::string& version,
                                   const std::string& build);

}  // namespace zv::app::update::bundle
