#include "app/update/bundle/bundle_test_support.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/update/bundle/bundle_layout.hpp"
#include "app/update/bundle/tree_listing.hpp"

namespace zv::app::update::bundle::testing {
namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& name)
    : path_(fs::temp_directory_path() / ("zv_update_" + name + "_" + std::to_string(::getpid()))) {
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Folders a test made read-only are opened up first, so that everything goes.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

TestKey TestKey::make() {
  TestKey key;
  key.privatePem = generatePrivateKeyPem().value();
  key.publicKey = publicKeyOf(key.privatePem).value();
  return key;
}

void writeFile(const fs::path& path, const std::string& content, unsigned mode) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  fs::permissions(path, static_cast<fs::perms>(mode));
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void makeSampleTree(const fs::path& root, const std::string& programText) {
  writeFile(root / "bin/zvremote", programText, 0755);
  writeFile(root / "lib/libzvcore.so.1", std::string(300000, 'z'), 0644);
  fs::create_symlink("libzvcore.so.1", root / "lib/libzvcore.so");
  writeFile(root / "share/applications/zvremote.desktop", "[Desktop Entry]\nName=ZVRemote\n", 0644);
  for (const char* folder : {"", "bin", "lib", "share", "share/applications"}) {
    fs::permissions(root / folder, static_cast<fs::perms>(0755));
  }
}

BundleParts bundleParts(const fs::path& root, const TestKey& key, const std::string& version,
                        const std::string& build) {
  const FileList list = listTree(root, version, build).value();
  BundleParts parts;
  parts.listText = formatFileList(list);
  parts.signature = signMessage(key.privatePem, parts.listText).value();
  parts.items = bundleHeaderItems(parts.listText, parts.signature);
  for (const FileEntry& e : list.entries) parts.items.push_back(treeItem(root, e));
  return parts;
}

void resign(BundleParts& parts, const std::string& listText, const TestKey& key) {
  parts.listText = listText;
  parts.signature = signMessage(key.privatePem, listText).value();
  itemAt(parts, archivePath(std::string(kListPath))).content = parts.listText;
  itemAt(parts, archivePath(std::string(kSignaturePath))).content = parts.signature;
}

void writeParts(const BundleParts& parts, const fs::path& out) {
  auto writer = ArchiveWriter::create(out).value();
  for (const ArchiveItem& item : parts.items) writer->add(item).value();
  writer->finish().value();
}

ArchiveItem& itemAt(BundleParts& parts, const std::string& path) {
  for (ArchiveItem& item : parts.items) {
    if (item.path == path) return item;
  }
  throw std::logic_error("no archive entry " + path);
}

}  // namespace zv::app::update::bundle::testing
