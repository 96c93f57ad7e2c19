// Release bundles end to end on disk: a packed tree reads back and unpacks to the same tree, and every bundle
// that is not exactly what its signed list says is refused with its kind of fault and leaves nothing behind.
#include "app/update/bundle/archive_reader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "app/update/bundle/archive_writer.hpp"
#include "app/update/bundle/bundle_layout.hpp"
#include "app/update/bundle/bundle_test_support.hpp"
#include "app/update/bundle/tree_listing.hpp"

namespace zv::app::update::bundle {
namespace {

namespace fs = std::filesystem;
using testing::BundleParts;

class BundleTest : public ::testing::Test {
 protected:
  BundleTest() : dir_("bundle") { testing::makeSampleTree(tree()); }
  fs::path tree() const { return dir_ / "tree"; }
  ReadOptions options(std::optional<fs::path> into = std::nullopt) const {
    ReadOptions o;
    o.key = key_.publicKey;
    o.expected = {"2.0.0", "2"};
    o.extractTo = std::move(into);
    return o;
  }

  testing::ScratchDir dir_;
  testing::TestKey key_ = testing::TestKey::make();
};

TEST_F(BundleTest, APackedTreeUnpacksToTheSameTreeAndChecksAgainstItsList) {
  const fs::path out = dir_ / "ZVRemote-linux-2.0.0.tar.gz";
  const auto packed = writeBundle(tree(), out, key_.privatePem, "2.0.0", "2");
  ASSERT_TRUE(packed) << packed.error().detail;
  EXPECT_FALSE(fs::exists(out.string() + ".part"));

  const auto verified = readBundle(out, options());
  ASSERT_TRUE(verified) << verified.error().detail;
  EXPECT_EQ(verified->entries, packed->entries);

  const fs::path staged = dir_ / "staged";
  ASSERT_TRUE(readBundle(out, options(staged)));
  EXPECT_EQ(fs::status(staged).permissions(), static_cast<fs::perms>(0755));
  EXPECT_EQ(fs::status(staged / "bin/zvremote").permissions(), static_cast<fs::perms>(0755));
  EXPECT_EQ(fs::read_symlink(staged / "lib/libzvcore.so"), "libzvcore.so.1");
  EXPECT_EQ(testing::readFile(staged / "lib/libzvcore.so.1"), testing::readFile(tree() / "lib/libzvcore.so.1"));
  const auto checked = checkTree(staged, key_.publicKey, {"2.0.0", "2"});
  ASSERT_TRUE(checked) << checked.error().detail;
  EXPECT_EQ(checked->entries, packed->entries);

  // The same tree and key give the same bytes, in another second too: the gzip header holds no time.
  EXPECT_EQ(testing::readFile(out).substr(4, 4), std::string(4, '\0'));
  const fs::path again = dir_ / "again.tar.gz";
  ASSERT_TRUE(writeBundle(tree(), again, key_.privatePem, "2.0.0", "2"));
  EXPECT_EQ(testing::readFile(again), testing::readFile(out));
}

TEST_F(BundleTest, EveryBundleThatIsNotAsSignedIsRefusedAndLeavesNothing) {
  const testing::TestKey other = testing::TestKey::make();
  using Kind = ArchiveItem::Kind;
  const struct {
    const char* what;
    std::function<void(BundleParts&)> change;
    BundleFault fault;
  } cases[] = {
      {"a flipped byte in a file", [](BundleParts& p) {
         auto& item = testing::itemAt(p, "zvremote/lib/libzvcore.so.1");
         item.content = testing::readFile(item.source);
         item.content[1000] ^= 0x01;
         item.source.clear();
       }, BundleFault::content},
      {"a list signed with another key", [&](BundleParts& p) { testing::resign(p, p.listText, other); },
       BundleFault::signature},
      {"a flipped byte in the signature", [](BundleParts& p) {
         testing::itemAt(p, "zvremote/bundle/files.sig").content[5] ^= 0x40;
       }, BundleFault::signature},
      {"an extra file", [](BundleParts& p) { p.items.push_back({Kind::file, "zvremote/bin/extra", 0644, "x", {}, {}}); },
       BundleFault::content},
      {"a changed mode", [](BundleParts& p) { testing::itemAt(p, "zvremote/bin/zvremote").mode = 0777; },
       BundleFault::content},
      {"a missing file", [](BundleParts& p) {
         std::erase_if(p.items, [](const ArchiveItem& i) { return i.path == "zvremote/share/applications/zvremote.desktop"; });
       }, BundleFault::content},
      {"a link with another target", [](BundleParts& p) { testing::itemAt(p, "zvremote/lib/libzvcore.so").link = "../../etc/passwd"; },
       BundleFault::content},
      {"a signed list with an escaping link", [&](BundleParts& p) {
         std::string text = p.listText;
         text.insert(text.find("l - - - lib/libzvcore.so "), "l - - - lib/evil ../../../etc/passwd\n");
         testing::resign(p, text, key_);
       }, BundleFault::content},
      {"a .. entry", [](BundleParts& p) { p.items.push_back({Kind::file, "zvremote/../evil", 0644, "x", {}, {}}); },
       BundleFault::content},
      {"an absolute entry", [](BundleParts& p) { p.items.push_back({Kind::file, "/tmp/zv-evil", 0644, "x", {}, {}}); },
       BundleFault::content},
      {"an entry outside the top folder", [](BundleParts& p) { p.items.push_back({Kind::file, "other/x", 0644, "x", {}, {}}); },
       BundleFault::content},
      {"a hard link", [](BundleParts& p) {
         p.items.push_back({Kind::hardlink, "zvremote/bin/again", 0755, {}, {}, "zvremote/bin/zvremote"});
       }, BundleFault::content},
      {"a FIFO", [](BundleParts& p) { p.items.push_back({Kind::fifo, "zvremote/bin/pipe", 0644, {}, {}, {}}); },
       BundleFault::content},
      {"a file before its folder", [](BundleParts& p) {
         auto at = [&](const char* path) {
           return std::find_if(p.items.begin(), p.items.end(), [&](const ArchiveItem& i) { return i.path == path; });
         };
         std::iter_swap(at("zvremote/bin"), at("zvremote/bin/zvremote"));
       }, BundleFault::content},
      {"a file twice", [](BundleParts& p) { p.items.push_back(testing::itemAt(p, "zvremote/bin/zvremote")); },
       BundleFault::content},
      {"a tree entry in front of the list", [](BundleParts& p) {
         std::rotate(p.items.begin() + 2, p.items.begin() + 4, p.items.begin() + 5);
       }, BundleFault::signature},
      {"no list at all", [](BundleParts& p) { p.items.erase(p.items.begin() + 2, p.items.begin() + 4); },
       BundleFault::signature},
      // Signed, and the archive as the list says: refused all the same.
      {"a signed world-writable folder", [&](BundleParts& p) {
         std::string text = p.listText;
         text.replace(text.find("d 0755 - - bin\n"), 6, "d 0777");
         testing::resign(p, text, key_);
         testing::itemAt(p, "zvremote/bin").mode = 0777;
       }, BundleFault::content},
      {"a signed setuid program", [&](BundleParts& p) {
         std::string text = p.listText;
         text.replace(text.find("f 0755 "), 6, "f 4755");
         testing::resign(p, text, key_);
         testing::itemAt(p, "zvremote/bin/zvremote").mode = 04755;
       }, BundleFault::content},
      {"another version's signed list", [&](BundleParts& p) {
         std::string text = p.listText;
         text.replace(text.find("version 2.0.0"), 13, "version 1.9.0");
         testing::resign(p, text, key_);
       }, BundleFault::content},
  };
  for (const auto& c : cases) {
    BundleParts parts = testing::bundleParts(tree(), key_);
    c.change(parts);
    const fs::path out = dir_ / "bad.tar.gz";
    testing::writeParts(parts, out);
    for (const bool extract : {false, true}) {
      const fs::path staged = dir_ / "staged";
      const auto read = readBundle(out, options(extract ? std::optional(staged) : std::nullopt));
      ASSERT_FALSE(read) << c.what;
      EXPECT_EQ(read.error().fault, c.fault) << c.what << ": " << read.error().detail;
      EXPECT_FALSE(fs::exists(staged)) << c.what;
    }
    EXPECT_FALSE(fs::exists("/tmp/zv-evil"));
    EXPECT_FALSE(fs::exists(dir_ / "evil"));
  }
}

TEST_F(BundleTest, TheirModesKeepTreesThatOthersCouldChangeOutOfABundle) {
  const struct {
    const char* path;
    unsigned mode;
  } cases[] = {
      {"bin", 0777}, {"bin", 0775}, {"share", 01755}, {"bin/zvremote", 0777}, {"bin/zvremote", 0757},
      {"bin/zvremote", 04755}, {"bin/zvremote", 02755}, {"lib/libzvcore.so.1", 0666}, {"lib/libzvcore.so.1", 0600},
  };
  for (const auto& c : cases) {
    fs::permissions(tree() / c.path, static_cast<fs::perms>(c.mode));
    // Whatever the umask made of it.
    ASSERT_EQ(static_cast<unsigned>(fs::status(tree() / c.path).permissions()), c.mode) << c.path;
    const auto packed = writeBundle(tree(), dir_ / "b.tar.gz", key_.privatePem, "2.0.0", "2");
    ASSERT_FALSE(packed) << c.path << " " << c.mode;
    EXPECT_EQ(packed.error().fault, BundleFault::content);
    EXPECT_NE(packed.error().detail.find(c.path), std::string::npos) << packed.error().detail;
    EXPECT_FALSE(fs::exists(dir_ / "b.tar.gz"));
    fs::permissions(tree() / c.path, static_cast<fs::perms>(fs::is_directory(tree() / c.path) ? 0755 : 0644));
  }
  fs::permissions(tree() / "bin/zvremote", static_cast<fs::perms>(0755));
  EXPECT_TRUE(writeBundle(tree(), dir_ / "b.tar.gz", key_.privatePem, "2.0.0", "2"));
}

TEST_F(BundleTest, AnArchiveThatDoesNotReadIsUnreadable) {
  const fs::path good = dir_ / "good.tar.gz";
  ASSERT_TRUE(writeBundle(tree(), good, key_.privatePem, "2.0.0", "2"));
  const std::string bytes = testing::readFile(good);
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"cut in half", bytes.substr(0, bytes.size() / 2)},
      {"not an archive", std::string(4096, 'q')},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    const fs::path out = dir_ / "broken.tar.gz";
    testing::writeFile(out, c.content);
    const auto read = readBundle(out, options(dir_ / "staged"));
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error().fault, BundleFault::unreadable) << c.what << ": " << read.error().detail;
    EXPECT_FALSE(fs::exists(dir_ / "staged")) << c.what;
  }
  // A folder that is there already is never unpacked into, nor removed.
  fs::create_directories(dir_ / "taken");
  testing::writeFile(dir_ / "taken/keep", "mine");
  const auto into = readBundle(good, options(dir_ / "taken"));
  ASSERT_FALSE(into);
  EXPECT_EQ(into.error().fault, BundleFault::io);
  EXPECT_EQ(testing::readFile(dir_ / "taken/keep"), "mine");
}

TEST_F(BundleTest, AStagedTreeThatChangedOnDiskNoLongerChecks) {
  const fs::path out = dir_ / "b.tar.gz";
  ASSERT_TRUE(writeBundle(tree(), out, key_.privatePem, "2.0.0", "2"));
  const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
    BundleFault fault;
  } cases[] = {
      {"a changed byte", [](const fs::path& t) { testing::writeFile(t / "bin/zvremote", "#!/bin/sh\necho 2\n", 0755); },
       BundleFault::content},
      {"a changed mode", [](const fs::path& t) { fs::permissions(t / "bin/zvremote", static_cast<fs::perms>(0775)); },
       BundleFault::content},
      {"an extra file", [](const fs::path& t) { testing::writeFile(t / "lib/extra.so", "x"); }, BundleFault::content},
      {"a removed file", [](const fs::path& t) { fs::remove(t / "share/applications/zvremote.desktop"); },
       BundleFault::content},
      {"a file turned into a link", [](const fs::path& t) {
         fs::remove(t / "lib/libzvcore.so.1");
         fs::create_symlink("/etc/passwd", t / "lib/libzvcore.so.1");
       }, BundleFault::content},
      {"an extra file in the bundle folder", [](const fs::path& t) { testing::writeFile(t / "bundle/more", "x"); },
       BundleFault::content},
      {"a changed list", [](const fs::path& t) {
         testing::writeFile(t / "bundle/files.list", testing::readFile(t / "bundle/files.list") + "d 0755 - - zz\n");
       }, BundleFault::signature},
  };
  for (const auto& c : cases) {
    const fs::path staged = dir_ / "staged";
    fs::remove_all(staged);
    ASSERT_TRUE(readBundle(out, options(staged)));
    c.change(staged);
    const auto checked = checkTree(staged, key_.publicKey, {"2.0.0", "2"});
    ASSERT_FALSE(checked) << c.what;
    EXPECT_EQ(checked.error().fault, c.fault) << c.what << ": " << checked.error().detail;
  }
}

}  // namespace
}  // namespace zv::app::update::bundle
