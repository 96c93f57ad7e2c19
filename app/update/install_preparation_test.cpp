// The verification and staging of a downloaded bundle on disk: an installed tree gets a staged copy beside it,
// anything else the verified bundle to install by hand; every bundle that is not the offered, signed, exact tree
// fails with its error code, and the installed tree stays as it was.
#include "app/update/install_preparation.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app/update/bundle/archive_reader.hpp"
#include "app/update/bundle/bundle_test_support.hpp"
#include "app/update/bundle/tree_listing.hpp"
#include "app/update/install_location.hpp"
#include "app/update/update_test_support.hpp"

namespace zv::app::update {
namespace {

namespace fs = std::filesystem;
namespace bt = bundle::testing;

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

class InstallPreparationTest : public ::testing::Test {
 protected:
  InstallPreparationTest() : dir_("preparation") {
    testing::makeReleaseTree(dir_ / "v1", "1.0.0");
    const fs::path v1 = dir_ / "v1.tar.gz";
    bundle::writeBundle(dir_ / "v1", v1, key_.privatePem, "1.0.0", "1").value();
    fs::create_directories(dir_ / "opt");
    bundle::ReadOptions o;
    o.key = key_.publicKey;
    o.extractTo = root();
    bundle::readBundle(v1, o).value();
    testing::makeReleaseTree(dir_ / "v2", "2.0.0");
    fs::create_directories(dir_ / "downloads");
  }
  fs::path root() const { return dir_ / "opt/zvremote"; }
  fs::path bundlePath() const { return dir_ / "v2.tar.gz"; }
  // A work folder as the manager makes it: beside the tree when it may be replaced there, else in the cache.
  fs::path workFolder(bool beside = true) {
    const fs::path folder = beside ? dir_ / "opt/zvremote-update-T" : dir_ / "cache/zvremote-update-T";
    fs::create_directories(folder);
    return folder;
  }
  PreparationInputs inputs(const fs::path& work, bool installed = true) const {
    PreparationInputs in;
    in.bundlePath = q(bundlePath());
    in.expectedSHA256 = testing::fileDigest(bundlePath());
    in.workFolder = q(work);
    in.releaseKey = key_.publicKey;
    in.version = "2.0.0";
    in.build = "2";
    if (installed) in.installRoot = q(root());
    in.downloadsFolder = q(dir_ / "downloads");
    return in;
  }
  std::string installedList() const { return bt::readFile(root() / "bundle/files.list"); }

  bt::ScratchDir dir_;
  bt::TestKey key_ = bt::TestKey::make();
};

TEST_F(InstallPreparationTest, AnInstalledTreeGetsAVerifiedStagedCopyBesideIt) {
  bundle::writeBundle(dir_ / "v2", bundlePath(), key_.privatePem, "2.0.0", "2").value();
  const fs::path work = workFolder();
  const auto prepared = installVerifiedUpdate(inputs(work));
  ASSERT_TRUE(prepared) << prepared.error().detail.toStdString();
  const auto* replace = std::get_if<ReadyForInPlaceReplace>(&*prepared);
  ASSERT_TRUE(replace);
  EXPECT_EQ(replace->stagedPath, q(work / "zvremote"));
  EXPECT_EQ(replace->targetPath, q(root()));
  EXPECT_EQ(bt::readFile(work / "zvremote/bin/zvremote"), testing::dummyProgram("2.0.0"));
  EXPECT_TRUE(checkStagedTree(*replace, key_.publicKey, "2.0.0", "2"));

  // Checked again before the swap: a staged tree that changed meanwhile is a staging failure.
  bt::writeFile(work / "zvremote/bin/zvremote", "#!/bin/sh\n", 0755);
  const auto again = checkStagedTree(*replace, key_.publicKey, "2.0.0", "2");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, error_code::kStaging);
  EXPECT_EQ(again.error().description, QString::fromUtf8("准备新版本文件失败，请重试"));
}

TEST_F(InstallPreparationTest, EveryBundleThatIsNotTheOfferedSignedTreeFailsWithItsCode) {
  const bt::TestKey other = bt::TestKey::make();
  const std::string installed = installedList();
  const QString kIntegrity = QString::fromUtf8("安装包完整性校验失败，请重试");
  const QString kUnpack = QString::fromUtf8("无法解压更新安装包，请稍后重试");
  const QString kContent = QString::fromUtf8("安装包内容校验失败，已取消更新");
  const QString kSignature = QString::fromUtf8("安装包开发者签名校验未通过，已取消更新");
  const struct {
    const char* what;
    std::function<void(bt::BundleParts&)> change;
    std::function<void(PreparationInputs&)> offer;
    int code;
    QString text;
    bool cutOff;
  } cases[] = {
      {"a flipped byte (the manifest's digest matches)", [](bt::BundleParts& p) {
         auto& item = bt::itemAt(p, "zvremote/bin/zvremote");
         item.content = bt::readFile(item.source);
         item.content[3] ^= 0x01;
         item.source.clear();
       }, {}, error_code::kContent, kContent, false},
      {"another digest than offered", {}, [](PreparationInputs& in) { in.expectedSHA256 = QString(64, u'0'); },
       error_code::kIntegrity, kIntegrity, false},
      {"a digest in other characters", {}, [](PreparationInputs& in) { in.expectedSHA256 = QString(64, u'z'); },
       error_code::kIntegrity, kIntegrity, false},
      {"a wrong key", [&](bt::BundleParts& p) { bt::resign(p, p.listText, other); }, {}, error_code::kSignature,
       kSignature, false},
      {"no key built in", {}, [](PreparationInputs& in) { in.releaseKey.reset(); }, error_code::kSignature, kSignature, false},
      {"an extra file", [](bt::BundleParts& p) {
         p.items.push_back({bundle::ArchiveItem::Kind::file, "zvremote/bin/extra", 0755, "x", {}, {}});
       }, {}, error_code::kContent, kContent, false},
      {"a changed mode", [](bt::BundleParts& p) { bt::itemAt(p, "zvremote/install.sh").mode = 0775; }, {},
       error_code::kContent, kContent, false},
      {"an escaping symlink", [](bt::BundleParts& p) {
         p.items.push_back({bundle::ArchiveItem::Kind::symlink, "zvremote/bin/evil", 0777, {}, {}, "../../.."});
       }, {}, error_code::kContent, kContent, false},
      {"a .. entry", [](bt::BundleParts& p) {
         p.items.push_back({bundle::ArchiveItem::Kind::file, "zvremote/../../evil", 0644, "x", {}, {}});
       }, {}, error_code::kContent, kContent, false},
      {"an older signed bundle offered as newer", {}, [](PreparationInputs& in) { in.version = "2.0.1"; },
       error_code::kContent, kContent, false},
      {"a cut-off download (the manifest's digest matches)", {}, {}, error_code::kUnpack, kUnpack, true},
  };
  for (const auto& c : cases) {
    bt::BundleParts parts = bt::bundleParts(dir_ / "v2", key_);
    if (c.change) c.change(parts);
    bt::writeParts(parts, bundlePath());
    if (c.cutOff) {
      const std::string bytes = bt::readFile(bundlePath());
      bt::writeFile(bundlePath(), bytes.substr(0, bytes.size() / 2));
    }
    const fs::path work = workFolder();
    PreparationInputs in = inputs(work);
    if (c.offer) c.offer(in);
    const auto prepared = installVerifiedUpdate(in);
    ASSERT_FALSE(prepared) << c.what;
    EXPECT_EQ(prepared.error().code, c.code) << c.what << ": " << prepared.error().detail.toStdString();
    EXPECT_EQ(prepared.error().description, c.text) << c.what;
    EXPECT_FALSE(fs::exists(work / "zvremote")) << c.what;
    EXPECT_EQ(installedList(), installed) << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "evil")) << c.what;
    fs::remove_all(work);
  }
}

TEST_F(InstallPreparationTest, WhatCannotBeReplacedInPlaceGetsTheVerifiedBundle) {
  bundle::writeBundle(dir_ / "v2", bundlePath(), key_.privatePem, "2.0.0", "2").value();
  const fs::path copy = dir_ / "downloads/ZVRemote-linux-2.0.0-b2.tar.gz";
  EXPECT_EQ(manualBundleFileName("2.0.0", "2"), "ZVRemote-linux-2.0.0-b2.tar.gz");

  // Not installed from a bundle (a build tree, a system package): the copy in the downloads folder, which
  // replaces a file of that name.
  bt::writeFile(copy, "old");
  auto prepared = installVerifiedUpdate(inputs(workFolder(false), false));
  ASSERT_TRUE(prepared) << prepared.error().detail.toStdString();
  EXPECT_EQ(*prepared, InstallPreparationResult(OpenVerifiedBundle{q(copy)}));
  EXPECT_EQ(testing::fileDigest(copy), testing::fileDigest(bundlePath()));

  // Only a regular file of that name is removed: a folder there stays, and the copy fails.
  fs::remove(copy);
  fs::create_directories(copy / "mine");
  prepared = installVerifiedUpdate(inputs(workFolder(false), false));
  EXPECT_FALSE(prepared);
  EXPECT_TRUE(fs::is_directory(copy / "mine"));
  fs::remove_all(copy);

  {
    // A downloads folder that cannot be written: the bundle in the work folder.
    testing::ReadOnlyFolder locked(dir_ / "downloads");
    ASSERT_TRUE(locked.ok()) << "cannot make a folder read-only here";
    prepared = installVerifiedUpdate(inputs(workFolder(false), false));
    ASSERT_TRUE(prepared);
    EXPECT_EQ(*prepared, InstallPreparationResult(OpenVerifiedBundle{q(bundlePath())}));
  }
  {
    // An installed tree whose folder cannot be written: by hand as well, and the tree stays.
    testing::ReadOnlyFolder locked(dir_ / "opt");
    ASSERT_TRUE(locked.ok());
    EXPECT_EQ(workFolderParent(q(root()), q(dir_ / "cache")), q(dir_ / "cache"));
    prepared = installVerifiedUpdate(inputs(workFolder(false)));
    ASSERT_TRUE(prepared);
    EXPECT_EQ(*prepared, InstallPreparationResult(OpenVerifiedBundle{q(copy)}));
    EXPECT_NE(installedList().find("version 1.0.0"), std::string::npos);
  }
  // Staged anywhere but beside the tree, the swap would be no rename: by hand too.
  EXPECT_EQ(chooseInstallation(q(root()), q(dir_ / "cache/zvremote-update-T")), InstallChoice::manual);
  EXPECT_EQ(chooseInstallation(q(root()), q(dir_ / "opt/zvremote-update-T")), InstallChoice::inPlace);
}

TEST_F(InstallPreparationTest, TheInstallTreeIsFoundFromTheProgramAlsoThroughItsLauncher) {
  const QString canonicalRoot = q(fs::canonical(root()));
  EXPECT_EQ(bundleInstallRoot(q(root() / "bin/zvremote")), canonicalRoot);
  fs::create_directories(dir_ / "home/.local/bin");
  fs::create_symlink(root() / "bin/zvremote", dir_ / "home/.local/bin/zvremote");
  EXPECT_EQ(bundleInstallRoot(q(dir_ / "home/.local/bin/zvremote")), canonicalRoot);
  // A tree without a signed list (a build tree), a program outside bin/, or none at all.
  EXPECT_EQ(bundleInstallRoot(q(dir_ / "v1/bin/zvremote")), std::nullopt);
  EXPECT_EQ(bundleInstallRoot(q(root() / "install.sh")), std::nullopt);
  EXPECT_EQ(bundleInstallRoot(q(dir_ / "missing/bin/zvremote")), std::nullopt);
}

TEST_F(InstallPreparationTest, APackageInstallationIsKnownByDpkgsListOfItsRoot) {
  // A root as dpkg --root=R leaves it: the program in R/usr, the package's list of paths in R's dpkg folder.
  const fs::path r = dir_ / "root";
  bt::writeFile(r / "usr/lib/zvremote/bin/zvremote", "#!/bin/sh\n", 0755);
  fs::create_directories(r / "usr/bin");
  fs::create_symlink("../lib/zvremote/bin/zvremote", r / "usr/bin/zvremote");
  const std::string listed = "/.\n/usr\n/usr/bin\n/usr/bin/zvremote\n/usr/lib/zvremote/bin/zvremote\n";
  bt::writeFile(r / "var/lib/dpkg/info/zvremote.list", listed);
  EXPECT_TRUE(installedByPackageManager(q(r / "usr/bin/zvremote"))) << "through the command's link";
  EXPECT_TRUE(installedByPackageManager(q(r / "usr/lib/zvremote/bin/zvremote")));
  EXPECT_EQ(bundleInstallRoot(q(r / "usr/bin/zvremote")), std::nullopt);

  // Another package's list, a list that names another path, a program outside /usr, a bundle tree.
  bt::writeFile(r / "var/lib/dpkg/info/zvremote.list", "/usr/lib/zvremote/bin/zvremote-old\n/usr/bin/zvremote\n");
  EXPECT_FALSE(installedByPackageManager(q(r / "usr/bin/zvremote")));
  fs::remove(r / "var/lib/dpkg/info/zvremote.list");
  bt::writeFile(r / "var/lib/dpkg/info/other.list", listed);
  EXPECT_FALSE(installedByPackageManager(q(r / "usr/bin/zvremote")));
  EXPECT_FALSE(installedByPackageManager(q(root() / "bin/zvremote")));
  EXPECT_FALSE(installedByPackageManager(q(dir_ / "missing/usr/bin/zvremote")));
}

TEST_F(InstallPreparationTest, TheDigestOfAFileIsReadInPieces) {
  bt::writeFile(dir_ / "abc", "abc");
  EXPECT_EQ(sha256OfFile(q(dir_ / "abc")), QString("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  bt::writeFile(dir_ / "big", std::string(600000, 'x'));
  EXPECT_EQ(sha256OfFile(q(dir_ / "big")), testing::fileDigest(dir_ / "big"));
  EXPECT_FALSE(sha256OfFile(q(dir_ / "missing")));
}

}  // namespace
}  // namespace zv::app::update
