// Browsing the host's folders: what a listing shows and in which order, links and dangling links, names that
// are not UTF-8, the parent and the quick-access folders, and new folders.
#include <fcntl.h>
#include <unistd.h>

#include "app/host_tools/file_tool_test_support.hpp"
#include "app/host_tools/host_tool_texts.hpp"

namespace zv::app::host_tools {
namespace {

using peer_rpc::RemoteFSListResponse;
using support::json::toJsonString;

class FileBrowsingTest : public testing::FileToolTest {
 protected:
  RemoteFSListResponse listing(const QString& path) { return decoded<RemoteFSListResponse>(call("fs.list", at(path))); }
  static QStringList names(const RemoteFSListResponse& r) {
    QStringList out;
    for (const auto& i : r.items) out << i.name;
    return out;
  }
  HostToolReply mkdir(const QString& dir, const QString& name) {
    return call("fs.mkdir", boost::json::object{{"dir_path", toJsonString(dir)}, {"folder_name", toJsonString(name)}});
  }
};

TEST_F(FileBrowsingTest, FoldersComeFirstAndNamesSortAsAFileBrowserSortsThem) {
  const QString dir = home + "/Documents";
  write(dir + "/b10", "1");
  write(dir + "/B2", "22");
  write(dir + "/a", "333");
  QDir().mkpath(dir + "/z");
  write(dir + "/.hidden", "h");
  ASSERT_TRUE(QFile::link(dir + "/a", dir + "/link-to-a"));
  ASSERT_TRUE(QFile::link(dir + "/nothing", dir + "/dangling"));
  const auto r = listing(dir);
  EXPECT_EQ(names(r), (QStringList{"z", "a", "B2", "b10", "link-to-a"}));
  EXPECT_EQ(r.cwd, dir);
  EXPECT_EQ(r.parent_path, home);
  // A link: its own name, its target's path, kind and size.
  const auto& link = r.items.back();
  EXPECT_EQ(link.path, dir + "/a");
  EXPECT_FALSE(link.is_dir);
  EXPECT_EQ(link.size_bytes, 3);
  EXPECT_EQ(r.items.front().size_bytes, 0) << "a folder has no size";
  EXPECT_GT(r.items[1].modified_unix, 0);
}

TEST_F(FileBrowsingTest, ANameThatIsNotUtf8IsListedWithTheReplacementCharacterAndCanBeFetched) {
  const QByteArray raw = (home + "/Documents/caf").toUtf8() + "\xE9" + ".txt";
  QDir().mkpath(home + "/Documents");
  const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "latin", 5), 5);
  ::close(fd);
  const auto r = listing(home + "/Documents");
  ASSERT_EQ(r.items.size(), 1u) << "a listing with such a name is not an empty success";
  EXPECT_EQ(r.items[0].name, QString::fromUtf8("caf\uFFFD.txt"));
  const auto got = decoded<peer_rpc::RemoteFSDownloadResponse>(call("fs.download", at(r.items[0].path)));
  EXPECT_EQ(QByteArray::fromBase64(got.data_base64), "latin");
  // The fixture's folder removal goes by QString names, which cannot name this file.
  ::unlink(raw.constData());
}

TEST_F(FileBrowsingTest, TheStartingFolderIsTheReceiveFolderWithItsParentAndShortcuts) {
  for (const char* params : {"", "{}", "not json", R"({"path":null})", R"({"path":"  \n"})"}) {
    const auto r = decoded<RemoteFSListResponse>(call("fs.list", QByteArray(params)));
    EXPECT_EQ(r.cwd, receive) << params;
    EXPECT_EQ(r.parent_path, home + "/Downloads") << params;
  }
  const auto r = listing(receive);
  ASSERT_EQ(r.shortcuts.size(), 5u);
  EXPECT_EQ(r.shortcuts[0].title, QString::fromUtf8("接收目录"));
  EXPECT_EQ(r.shortcuts[4].path, home);
  // A receive folder that is the Desktop drops the Desktop row.
  receive = home + "/Desktop";
  QDir().mkpath(receive);
  EXPECT_EQ(listing(receive).shortcuts.size(), 4u);
  EXPECT_FALSE(listing("/").parent_path);
  EXPECT_EQ(errorOf(call("fs.list", at(home + "/missing"))), texts::folderMissing(home + "/missing"));
  // The parent of a folder just under a protected one is not offered.
  QDir().mkpath(home + "/.config/app");
  EXPECT_EQ(errorOf(call("fs.list", at(home + "/.config/app"))), texts::protectedPath());
}

TEST_F(FileBrowsingTest, AnUnreadableFolderIsAFailureNotAnEmptyListing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  const QString dir = home + "/locked";
  QDir().mkpath(dir);
  ::chmod(dir.toUtf8().constData(), 0);
  const auto reply = call("fs.list", at(dir));
  ::chmod(dir.toUtf8().constData(), 0755);
  EXPECT_FALSE(reply.ok);
}

TEST_F(FileBrowsingTest, NewFoldersTakeTheLastComponentAndRefuseHiddenAndTakenNames) {
  const auto made = call("fs.mkdir", boost::json::object{{"dir_path", toJsonString(receive)}, {"folder_name", "a/b/new"}});
  EXPECT_EQ(made.json, QStringLiteral(R"({"path":"%1/new"})").arg(receive));
  EXPECT_FALSE(mkdir(receive, "new").ok) << "an existing folder";
  EXPECT_EQ(errorOf(mkdir(receive, ".hidden")), texts::invalidFolderName());
  EXPECT_EQ(errorOf(mkdir(receive, " .. ")), texts::invalidFolderName());
  EXPECT_EQ(errorOf(mkdir("", "x")), texts::invalidPath());
  EXPECT_EQ(errorOf(call("fs.mkdir", "{}")), texts::badMkdirRequest());
  EXPECT_EQ(errorOf(call("fs.stat", "{}")), texts::unknownMethod() + "fs.stat");
}

}  // namespace
}  // namespace zv::app::host_tools
