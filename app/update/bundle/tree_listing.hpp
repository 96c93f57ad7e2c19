#pragma once
// An install tree on disk as the file list describes it: for packing a tree, and for checking a staged tree
// against its signed list again before it replaces the installed one. Links are never followed.
#include <filesystem>
#include <optional>
#include <string>

#include "app/update/bundle/file_list.hpp"
#include "app/update/bundle/release_key.hpp"

namespace zv::app::update::bundle {

// What a list must be of: a version and a build, when given.
struct ListExpectation {
  std::optional<std::string> version;
  std::optional<std::string> build;
};
// A content fault when the list is of another version or build.
BundleResult<void> checkExpectation(const FileList& list, const ListExpectation& expected);

// The list of the tree at root, which must not have a "bundle" folder of its own; a content fault for an entry
// no list can hold (another kind of file, a special mode bit, a name outside the safe set, a link that leaves
// the tree).
BundleResult<FileList> listTree(const std::filesystem::path& root, const std::string& version,
                                const std::string& build);

// The unpacked tree at root is exactly what its signed list says: the list and signature in its "bundle" folder
// (nothing else there) verify with key and meet expected, and every folder, file and link besides them is as
// listed, none missing and none more.
BundleResult<FileList> checkTree(const std::filesystem::path& root, const PublicKey& key,
                                 const ListExpectation& expected);

}  // namespace zv::app::update::bundle
