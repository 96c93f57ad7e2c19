// The signed file list: its text reads back as written, and a list that does not hold is refused, above all a
// link that could lead out of the tree.
#include "app/update/bundle/file_list.hpp"

#include <gtest/gtest.h>

#include "app/update/bundle/bundle_layout.hpp"

namespace zv::app::update::bundle {
namespace {

const std::string kDigest(64, 'a');

std::string listOf(const std::string& entries, const std::string& version = "2.0.0") {
  return "zvremote-files 1\nversion " + version + "\nbuild 7\n" + entries;
}

TEST(FileList, ReadsBackWhatItWrites) {
  FileList list{"2.0.0+linux", "87", {}};
  list.entries = {
      {FileEntry::Kind::directory, "bin", 0755, 0, {}, {}},
      {FileEntry::Kind::file, "bin/zvremote", 0755, 12, kDigest, {}},
      {FileEntry::Kind::directory, "lib", 0755, 0, {}, {}},
      {FileEntry::Kind::file, "lib/libzvcore.so.1", 0644, 0, kDigest, {}},
      {FileEntry::Kind::symlink, "lib/libzvcore.so", 0, 0, {}, "libzvcore.so.1"},
  };
  std::sort(list.entries.begin(), list.entries.end(), [](auto& a, auto& b) { return a.path < b.path; });
  const std::string text = formatFileList(list);
  EXPECT_NE(text.find("f 0755 12 " + kDigest + " bin/zvremote\n"), std::string::npos) << text;
  EXPECT_NE(text.find("l - - - lib/libzvcore.so libzvcore.so.1\n"), std::string::npos) << text;
  const auto back = parseFileList(text);
  ASSERT_TRUE(back) << back.error().detail;
  EXPECT_EQ(back->version, "2.0.0+linux");
  EXPECT_EQ(back->build, "87");
  EXPECT_EQ(back->entries, list.entries);
}

TEST(FileList, RefusesAListThatDoesNotHold) {
  const std::string dirs = "d 0755 - - a\nd 0755 - - a/b\n";
  const std::string file = "f 0644 3 " + kDigest + " a/b/f\n";
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {"zvremote-files 2\nversion 1\nbuild 1\n", "another format"},
      {listOf(dirs).substr(0, listOf(dirs).size() - 1), "no final line feed"},
      {listOf(dirs, ".hidden"), "a version beginning with a dot"},
      {listOf(dirs, "1 0"), "a version with a space"},
      {listOf(dirs, std::string(65, '1')), "a 65-character version"},
      {listOf("d 0755 - - a/b\nd 0755 - - a\n"), "a folder after what it holds"},
      {listOf("d 0755 - - a\nd 0755 - - a\n"), "a path twice"},
      {listOf("f 0644 3 " + kDigest + " a/f\n"), "a parent that is not listed"},
      {listOf("f 0644 3 " + kDigest + " a\nf 0644 3 " + kDigest + " a/f\n"), "a parent that is a file"},
      {listOf("d 0755 - - bundle\n"), "the bundle folder"},
      {listOf("d 0755 - - ..\n"), "a .. path"},
      {listOf("d 0755 - - /a\n"), "an absolute path"},
      {listOf("d 0755 - - a//b\n"), "an empty segment"},
      {listOf("d 0755 - - a b\n"), "a space in a path"},
      {listOf("d 4755 - - a\n"), "a mode past 0777"},
      {listOf("d 0777 - - a\n"), "a world-writable folder"},
      {listOf("d 0775 - - a\n"), "a group-writable folder"},
      {listOf("d 1755 - - a\n"), "a sticky folder"},
      {listOf("d 0700 - - a\n"), "a folder of another mode"},
      {listOf(dirs + "f 0666 3 " + kDigest + " a/b/f\n"), "a world-writable file"},
      {listOf(dirs + "f 0775 3 " + kDigest + " a/b/f\n"), "a group-writable program"},
      {listOf(dirs + "f 4755 3 " + kDigest + " a/b/f\n"), "a setuid program"},
      {listOf(dirs + "f 2755 3 " + kDigest + " a/b/f\n"), "a setgid program"},
      {listOf(dirs + "f 0600 3 " + kDigest + " a/b/f\n"), "a file of another mode"},
      {listOf("d 755 - - a\n"), "a three-digit mode"},
      {listOf(dirs + "f 0644 3 " + std::string(63, 'a') + " a/b/f\n"), "a 63-digit digest"},
      {listOf(dirs + "f 0644 3 " + std::string(64, 'A') + " a/b/f\n"), "an upper-case digest"},
      {listOf(dirs + "f 0644 03 " + kDigest + " a/b/f\n"), "a size with a leading zero"},
      {listOf(dirs + "f 0644 99999999999 " + kDigest + " a/b/f\n"), "a file past the bound"},
      {listOf(dirs + "x 0644 3 " + kDigest + " a/b/f\n"), "an unknown kind"},
      {listOf(dirs + file + "l - - - a/l /etc/passwd\n"), "a link with an absolute target"},
      {listOf(dirs + file + "l - - - a/l ../../etc\n"), "a link that climbs out"},
      {listOf(dirs + file + "l - - - a/l missing\n"), "a link to nothing listed"},
      {listOf(dirs + file + "l - - - a/l ..\n"), "a link to the tree itself"},
      {listOf(dirs + file + "l - - - a/l b/f/x\n"), "a link through a file"},
      // y reads as the tree's top but goes through the link x, whose target may lie anywhere.
      {listOf(dirs + file + "l - - - x a\nl - - - y x/..\n"), "a link through a link"},
      {listOf(dirs + "l - - - a/l\n"), "a link without a target"},
  };
  for (const auto& c : cases) {
    const auto list = parseFileList(c.text);
    ASSERT_FALSE(list) << c.why;
    EXPECT_EQ(list.error().fault, BundleFault::content) << c.why;
  }
  EXPECT_TRUE(parseFileList(listOf(dirs + file + "l - - - a/b/l ../b/./f\nl - - - a/m b\n")));
}

TEST(FileList, NameTextsAreTheSafeSet) {
  for (const char* ok : {"1", "2.0.0", "v2.0.0-rc.1+linux_x64", "87"}) EXPECT_TRUE(isSafeNameText(ok)) << ok;
  for (const char* bad : {"", ".1", "1/2", "1 2", "1\n", "..", "中文", "a*b"}) EXPECT_FALSE(isSafeNameText(bad)) << bad;
  EXPECT_TRUE(isSafeNameText(std::string(64, 'a')));
  EXPECT_FALSE(isSafeNameText(std::string(65, 'a')));
}

}  // namespace
}  // namespace zv::app::update::bundle
