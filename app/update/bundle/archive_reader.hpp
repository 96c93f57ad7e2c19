#pragma once
// Reading a release bundle as a stream: the signed list must come first and verify with the key before any
// other entry is looked at; from then on every entry must be listed, once, after its folder, and be exactly as
// listed (kind, mode, size, SHA-256, link target), and at the end nothing listed may be missing. Absolute paths,
// "..", hard links, devices and FIFOs are refused as they come. Nothing is written unless asked for, and then only
// into a new private folder (0700 while it is written) below which no entry can reach out.
#include <filesystem>
#include <optional>

#include "app/update/bundle/file_list.hpp"
#include "app/update/bundle/release_key.hpp"
#include "app/update/bundle/tree_listing.hpp"

namespace zv::app::update::bundle {

struct ReadOptions {
  PublicKey key{};
  ListExpectation expected;
  // A folder that must not exist yet: the tree is unpacked there, its folders and files with their listed modes
  // and the folder itself 0755 once everything held. Removed again when the bundle fails.
  std::optional<std::filesystem::path> extractTo;
};

// The bundle's verified list; unreadable for an archive that is not a readable tarball, signature when the
// signed list is not in front or does not verify, content for an entry or list that does not hold, io for a
// failed write.
BundleResult<FileList> readBundle(const std::filesystem::path& archive, const ReadOptions& options);

}  // namespace zv::app::update::bundle
