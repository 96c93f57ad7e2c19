// The refusal table of the remote file tools: every protected root, a link into one, "..", hidden components,
// a file with more than one name, a bind mount of a protected folder and mixed case on a case-insensitive file
// system, through each method that names a path.
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "app/host_tools/file_tool_test_support.hpp"
#include "app/host_tools/host_tool_texts.hpp"

namespace zv::app::host_tools {
namespace {

using support::json::toJsonString;

class FileAccessRulesTest : public testing::FileToolTest {
 protected:
  // The refusal, or the empty text, of reading path through "fs.download" and of listing it through "fs.list".
  QString download(const QString& path) { return errorOf(call("fs.download", at(path))); }
  QString list(const QString& path) { return errorOf(call("fs.list", at(path))); }
  QString upload(const QString& dir, const QString& name) {
    return errorOf(call("fs.upload", boost::json::object{{"dir_path", toJsonString(dir)},
                                                         {"file_name", toJsonString(name)},
                                                         {"data_base64", "YQ=="}}));
  }
};

TEST_F(FileAccessRulesTest, EveryProtectedRootIsRefusedForReadingAndWriting) {
  const QString refused = texts::protectedPath();
  for (const auto root : protectedSystemRoots()) {
    const QString path = QString::fromUtf8(root.data(), static_cast<qsizetype>(root.size()));
    EXPECT_EQ(list(path), refused) << path.toStdString();
    EXPECT_EQ(download(path + "/x"), refused) << path.toStdString();
    EXPECT_EQ(upload(path, "x"), refused) << path.toStdString();
  }
  for (const char* entry : {".ssh/id_work", ".gnupg/pubring.kbx", ".config/autostart/run.desktop",
                            ".local/share/keyrings/login.keyring", ".bashrc", ".profile", ".local/bin/tool",
                            ".mozilla/firefox/p/logins.json", ".config/chromium/Default/Cookies",
                            ".thunderbird/p.default/Mail/Local Folders/Inbox", ".local/share/evolution/mail/local/Inbox",
                            ".config/evolution/sources/system-proxy.source", ".password-store/mail.gpg",
                            ".pki/nssdb/cert9.db", ".local/share/zvremote/ZVRemoteSecureVault"}) {
    const QString path = write(home + "/" + entry, "secret");
    EXPECT_EQ(download(path), refused) << entry;
    EXPECT_EQ(download("~/" + QString::fromUtf8(entry)), refused) << entry;
  }
  // Credential file names anywhere, in any case.
  for (const char* name : {"id_rsa", "ID_RSA", "known_hosts", ".env", ".env.production"}) {
    EXPECT_EQ(download(write(home + "/Documents/" + name, "k")), refused) << name;
  }
  // Installed applications: readable, never written.
  EXPECT_EQ(upload("/opt", "x"), refused);
  EXPECT_NE(list("/opt"), refused);
}

TEST_F(FileAccessRulesTest, NeitherLinksNorDotDotNorHiddenFoldersGetAroundTheRules) {
  const QString refused = texts::protectedPath();
  write(home + "/.ssh/id_work", "secret");
  QDir().mkpath(home + "/Documents");
  ASSERT_TRUE(QFile::link("/etc", home + "/Documents/etc"));
  ASSERT_TRUE(QFile::link(home + "/.ssh", home + "/Documents/keys"));
  QDir().mkpath(home + "/.cache");
  const struct {
    const char* what;
    QString reply;
    QString expected;
  } cases[] = {
      {"a link into /etc", download(home + "/Documents/etc/hostname"), refused},
      {"a link to the home's .ssh", download(home + "/Documents/keys/id_work"), refused},
      {"listing through the link", list(home + "/Documents/keys"), refused},
      {"dot-dot into .ssh", download(home + "/Documents/../.ssh/id_work"), refused},
      {"dot-dot above the root", download("/../../etc/hostname"), refused},
      {"a relative path", download("Documents/a.txt"), texts::pathNotAbsolute()},
      {"a NUL character", download(home + QChar(0) + "/a"), texts::invalidPath()},
      {"blanks only", download(" \n\t"), texts::invalidPath()},
      {"writing into a hidden folder", upload(home + "/.cache", "a.txt"), refused},
      {"writing a hidden file", upload(home + "/Documents", ".hidden"), texts::invalidUploadName()},
      {"writing into a missing folder", upload(home + "/nowhere", "a.txt"), texts::parentMissing()},
      {"writing through a link", upload(home + "/Documents/keys", "a.txt"), refused},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reply, c.expected) << c.what;
  // Writing to a link is refused even when it points into the receive folder.
  ASSERT_TRUE(QFile::link(receive, home + "/Documents/inbox"));
  EXPECT_EQ(errorOf(call("fs.mkdir", boost::json::object{{"dir_path", toJsonString(home + "/Documents")},
                                                         {"folder_name", "inbox"}})),
            texts::writeThroughSymlink());
  // The listing hides what leads into protected places.
  const auto listing = decoded<peer_rpc::RemoteFSListResponse>(call("fs.list", at(home + "/Documents")));
  for (const auto& item : listing.items) EXPECT_NE(item.name, "keys") << "a link into .ssh is not listed";
}

// A second name of a protected file outside the protected folders would be served by that name: every regular
// file with more than one name is refused for reading and left out of listings, whatever folders its names are in.
TEST_F(FileAccessRulesTest, AFileWithMoreThanOneNameIsNeverRead) {
  const QString refused = texts::protectedPath();
  const QString secret = write(home + "/.ssh/config", "Host secret");
  const QString both = write(home + "/Documents/both.txt", "plain");
  const QString alone = write(home + "/Documents/alone.txt", "plain");
  ASSERT_EQ(::link(secret.toUtf8().constData(), (home + "/Documents/ssh-config").toUtf8().constData()), 0);
  ASSERT_EQ(::link(both.toUtf8().constData(), (home + "/Music-both.txt").toUtf8().constData()), 0);
  ASSERT_TRUE(QFile::link(home + "/Documents/ssh-config", home + "/Documents/via-link"));
  const auto chunk = [&](const QString& path) {
    return errorOf(call("fs.download_chunk", boost::json::object{{"path", toJsonString(path)}, {"offset", 0},
                                                                 {"length", 65536}}));
  };
  const struct {
    const char* what;
    QString reply;
    QString expected;
  } cases[] = {
      {"a hard link to the home's .ssh/config", download(home + "/Documents/ssh-config"), refused},
      {"the same in chunks", chunk(home + "/Documents/ssh-config"), refused},
      {"a symbolic link to that hard link", download(home + "/Documents/via-link"), refused},
      {"two names, neither protected", download(both), refused},
      {"a file of one name", download(alone), QString()},
      // Writing never replaces a file, so a second name changes nothing there: the upload gets a new name.
      {"an upload over a name with two links", upload(home + "/Documents", "both.txt"), QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reply, c.expected) << c.what;
  const auto listing = decoded<peer_rpc::RemoteFSListResponse>(call("fs.list", at(home + "/Documents")));
  QStringList names;
  for (const auto& item : listing.items) names << item.name;
  EXPECT_FALSE(names.contains("ssh-config"));
  EXPECT_FALSE(names.contains("via-link"));
  EXPECT_FALSE(names.contains("both.txt"));
  EXPECT_TRUE(names.contains("alone.txt"));
  // Once the other name is gone the file is an ordinary one again.
  ASSERT_TRUE(QFile::remove(home + "/Music-both.txt"));
  EXPECT_EQ(download(both), QString());
}

TEST_F(FileAccessRulesTest, TheReceiveFolderRestrictionConfinesEveryPath) {
  restrict = true;
  EXPECT_EQ(list(receive), QString());
  EXPECT_EQ(list(home), texts::outsideReceiveFolder());
  EXPECT_EQ(list("/"), texts::outsideReceiveFolder());
  ASSERT_TRUE(QFile::link(home, receive + "/up"));
  EXPECT_EQ(list(receive + "/up"), texts::outsideReceiveFolder()) << "a link out of the folder";
  const auto listing = decoded<peer_rpc::RemoteFSListResponse>(call("fs.list", "{}"));
  EXPECT_EQ(listing.cwd, receive);
  EXPECT_FALSE(listing.parent_path);
  ASSERT_EQ(listing.shortcuts.size(), 1u);
  EXPECT_TRUE(listing.items.empty()) << "the link out is not listed";
}

// Root only: a bind mount shows /etc under another name; its identity still gives it away.
TEST_F(FileAccessRulesTest, ABindMountOfAProtectedFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
  const QString view = home + "/Documents/etcview";
  ASSERT_TRUE(QDir().mkpath(view));
  if (::mount("/etc", view.toUtf8().constData(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "this machine allows no bind mount here: " << std::strerror(errno);
  }
  const QString hostname = download(view + "/hostname");
  const QString listed = list(view);
  const auto parent = decoded<peer_rpc::RemoteFSListResponse>(call("fs.list", at(home + "/Documents")));
  ::umount2(view.toUtf8().constData(), MNT_DETACH);
  EXPECT_EQ(hostname, texts::protectedPath());
  EXPECT_EQ(listed, texts::protectedPath());
  for (const auto& item : parent.items) EXPECT_NE(item.name, "etcview") << "the mount point is not listed";
}

// Root only, and only where the machine has loop devices and mkfs.vfat: a home on a case-insensitive file
// system, where ".SSH" is ".ssh".
TEST_F(FileAccessRulesTest, MixedCaseOnAVfatImageFindsTheProtectedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a vfat image needs root";
  const QString mkfs = QStandardPaths::findExecutable("mkfs.vfat", {"/usr/sbin", "/sbin", "/usr/bin"});
  if (mkfs.isEmpty()) GTEST_SKIP() << "mkfs.vfat is missing (dosfstools)";
  const QString image = root + "/home.img";
  const QString vfatHome = root + "/vfathome";
  QFile img(image);
  ASSERT_TRUE(img.open(QIODevice::WriteOnly));
  ASSERT_TRUE(img.resize(8 * 1024 * 1024));
  img.close();
  ASSERT_EQ(QProcess::execute(mkfs, {"-n", "ZVHOME", image}), 0);
  ASSERT_TRUE(QDir().mkpath(vfatHome));
  if (QProcess::execute("mount", {"-o", "loop", image, vfatHome}) != 0) {
    GTEST_SKIP() << "this machine does not mount a vfat image through a loop device";
  }
  home = vfatHome;
  receive = vfatHome + "/Inbox";
  QDir().mkpath(receive);
  write(vfatHome + "/.ssh/id_work", "secret");
  makeTool();
  const QString upper = download(vfatHome + "/.SSH/id_work");
  const QString mixed = download(vfatHome + "/Inbox/../.Ssh/id_work");
  const QString listed = list(vfatHome + "/.sSh");
  const QString written = upload(vfatHome + "/.SSH", "a.txt");
  const QString plain = upload(receive, "ok.txt");
  tool.reset();
  QProcess::execute("umount", {"-l", vfatHome});
  EXPECT_EQ(upper, texts::protectedPath());
  EXPECT_EQ(mixed, texts::protectedPath());
  EXPECT_EQ(listed, texts::protectedPath());
  EXPECT_EQ(written, texts::protectedPath());
  EXPECT_EQ(plain, QString()) << "an upload into the vfat receive folder works";
}

}  // namespace
}  // namespace zv::app::host_tools
