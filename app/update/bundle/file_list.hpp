#pragma once
// The signed file list of a release bundle: every folder, file and symbolic link of the install tree with its
// mode, size, SHA-256 and link target, and the version and build the tree is. Its text, which the signature
// covers byte for byte:
//
//   zvremote-files 1
//   version 2.0.0
//   build 87
//   d 0755 - - bin
//   f 0755 1234 <64 lower-case hex digits> bin/zvremote
//   l - - - lib/libzvcore.so.1 libzvcore.so
//
// One entry a line, each ended by a line feed, sorted by path, fields separated by one space. A list that reads
// holds: safe paths (bundle_layout.hpp), each once, none in the "bundle" folder, every parent a listed folder,
// allowed modes (isAllowedMode), sizes and the tree within the bounds, and every link relative, through listed folders only,
// to a listed entry inside the tree.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/update/bundle/bundle_error.hpp"

namespace zv::app::update::bundle {

struct FileEntry {
  enum class Kind { directory, file, symlink };
  Kind kind = Kind::file;
  std::string path;
  unsigned mode = 0;        // directories and files
  std::uint64_t size = 0;   // files
  std::string sha256;       // files
  std::string target;       // links

  bool operator==(const FileEntry&) const = default;
};

struct FileList {
  std::string version;
  std::string build;
  std::vector<FileEntry> entries;  // sorted by path
};

// Folders 0755, files 0644 or 0755: nothing that a group or others may write, and no setuid, setgid or sticky
// bit, so that only its owner can ever change an installed tree or gain by running it.
bool isAllowedMode(FileEntry::Kind kind, unsigned mode);
// "files 0644 or 0755" or "folders 0755": why another mode of that kind is refused.
std::string allowedModesText(FileEntry::Kind kind);

// The list's text. The entries must already hold (the packer checks them by reading the text back).
std::string formatFileList(const FileList& list);
// A list from its text, when it holds; a content fault naming the first line that does not.
BundleResult<FileList> parseFileList(std::string_view text);

}  // namespace zv::app::update::bundle
