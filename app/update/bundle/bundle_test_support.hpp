#pragma once
// For tests of release bundles: a scratch folder, a release key made for the test, small install trees, and
// bundles written entry by entry so that a test can change any one of them.
#include <filesystem>
#include <string>
#include <vector>

#include "app/update/bundle/archive_writer.hpp"
#include "app/update/bundle/file_list.hpp"
#include "app/update/bundle/release_key.hpp"

namespace zv::app::update::bundle::testing {

// A new folder under the system's temporary folder, removed with everything in it by the destructor.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

struct TestKey {
  std::string privatePem;
  PublicKey publicKey{};
  static TestKey make();
};

void writeFile(const std::filesystem::path& path, const std::string& content, unsigned mode = 0644);
std::string readFile(const std::filesystem::path& path);

// A small install tree at root: bin/zvremote (0755, programText), lib/libzvcore.so.1 with the link
// lib/libzvcore.so, share/applications/zvremote.desktop.
void makeSampleTree(const std::filesystem::path& root, const std::string& programText = "#!/bin/sh\necho 1\n");

// The parts of a bundle before they are written: the list's text, its signature and the archive's entries (the
// header first, then the tree), each open to change.
struct BundleParts {
  std::string listText;
  std::string signature;
  std::vector<ArchiveItem> items;
};
// The parts of the bundle of the tree at root, signed with key.
BundleParts bundleParts(const std::filesystem::path& root, const TestKey& key, const std::string& version = "2.0.0",
                        const std::string& build = "2");
// Signs a new list text and puts it and its signature into the header entries.
void resign(BundleParts& parts, const std::string& listText, const TestKey& key);
void writeParts(const BundleParts& parts, const std::filesystem::path& out);
// The entry of the archive path, which must exist.
ArchiveItem& itemAt(BundleParts& parts, const std::string& archivePath);

}  // namespace zv::app::update::bundle::testing
