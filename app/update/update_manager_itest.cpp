// The update manager against an update host on loopback with a test CA (the development server's /downloads/,
// or a scripted server where a test needs answers held back or without a length): the check's states, the
// start-up check, the download with its progress, bound and cancellation, and the whole road from an installed
// v1 to v2 running in its place, or back to v1 when v2 fails before it says it started.
#include "app/update/update_manager.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "app/platform/testing/child_process_test_support.hpp"
#include "app/support/testing.hpp"
#include "app/support/tls_settings.hpp"
#include "app/support/virtual_clock.hpp"
#include "app/update/bundle/archive_reader.hpp"
#include "app/update/bundle/archive_writer.hpp"
#include "app/update/bundle/bundle_test_support.hpp"
#include "app/update/install_location.hpp"
#include "app/update/update_test_support.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace zv::app::update {
namespace {

namespace fs = std::filesystem;
namespace bt = bundle::testing;
using namespace std::chrono_literals;
using support::testing::eventually;
using support::testing::settle;

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }
QString u8(const char* text) { return QString::fromUtf8(text); }

bool isFolderEmpty(const fs::path& folder) { return !fs::exists(folder) || fs::is_empty(folder); }

class UpdateManagerItest : public ::testing::Test {
 protected:
  UpdateManagerItest()
      : dir_("manager"), setup_(devserver::testing::loopback_server_setup(serverDir(), true)) {
    EXPECT_TRUE(setup_.pki->ok) << "the openssl tool made no test certificates";
    setup_.options.release_dir = (dir_ / "release").string();
    fs::create_directories(dir_ / "release");
    fs::create_directories(dir_ / "downloads");
    devserver_.emplace(setup_.options);
    scripted_ = std::make_unique<testing::ScriptedHttpsServer>(setup_.pki->cert, setup_.pki->key);
    cas_ = support::loadCertificates(q(setup_.pki->ca));
    testing::makeReleaseTree(dir_ / "v2", "2.0.0");
    bundle::writeBundle(dir_ / "v2", bundle(), key_.privatePem, "2.0.0", "2").value();
  }
  ~UpdateManagerItest() override {
    managers_.clear();
    scripted_.reset();
    settle();
    devserver_.reset();
  }
  fs::path serverDir() {
    fs::create_directories(dir_ / "server");
    return dir_ / "server";
  }
  QUrl devserverBase() const { return QUrl(QString::fromStdString(setup_.base_url(devserver_->port()))); }
  fs::path bundle() const { return dir_ / "release/ZVRemote-linux-2.0.0.tar.gz"; }
  fs::path cache() const { return dir_ / "cache"; }
  void publish(const QByteArray& manifest) { bt::writeFile(dir_ / "release/release.json", manifest.toStdString()); }

  UpdateEnvironment environment(const QUrl& base) {
    UpdateEnvironment env;
    env.updateBase = base;
    env.extraCAs = cas_;
    env.releaseKey = key_.publicKey;
    env.running = {"1.0.0", "1"};
    env.cacheFolder = q(cache());
    env.downloadsFolder = q(dir_ / "downloads");
    env.openUrl = [this](const QUrl& url) { opened_.push_back(url); };
    env.log = [this](const QString& line) { logged_.push_back(line); };
    return env;
  }
  ZVAppUpdateManager& manager(UpdateEnvironment env) {
    managers_.push_back(std::make_unique<ZVAppUpdateManager>(std::move(env)));
    auto& m = *managers_.back();
    m.state().observe(&m, [this](const ZVAppUpdateState& s) { seen_.push_back(s); });
    return m;
  }
  static void check(ZVAppUpdateManager& m, bool silent) {
    const auto handle = m.checkForUpdates(silent);
    ASSERT_TRUE(eventually([&] { return handle.isFinished(); }));
  }
  template <class State>
  static bool in(const ZVAppUpdateManager& m) {
    return std::holds_alternative<State>(m.state().get());
  }
  std::vector<states::Downloading> downloads() const {
    std::vector<states::Downloading> out;
    for (const auto& s : seen_) {
      if (const auto* d = std::get_if<states::Downloading>(&s)) out.push_back(*d);
    }
    return out;
  }

  bt::ScratchDir dir_;
  devserver::testing::LoopbackServerSetup setup_;
  std::optional<devserver::testing::RunningServer> devserver_;
  std::unique_ptr<testing::ScriptedHttpsServer> scripted_;
  QList<QSslCertificate> cas_;
  bt::TestKey key_ = bt::TestKey::make();
  std::vector<std::unique_ptr<ZVAppUpdateManager>> managers_;
  std::vector<ZVAppUpdateState> seen_;
  std::vector<QUrl> opened_;
  std::vector<QString> logged_;
};

TEST_F(UpdateManagerItest, ACheckShowsWhatTheManifestSaysOrWhyItFailed) {
  const QString network = u8("检查更新失败，请检查网络后重试");
  const QString incomplete = u8("版本信息不完整，请稍后再试");
  const QByteArray newer = testing::manifestFor("2.0.0", "2", "/downloads/ZVRemote-linux-2.0.0.tar.gz", bundle());
  const QByteArray sizeField = "\"size_bytes\":" + QByteArray::number(static_cast<qint64>(fs::file_size(bundle())));
  const struct {
    const char* what;
    std::optional<QByteArray> manifest;
    std::optional<QString> failure;  // none: a success
    bool offered;
  } cases[] = {
      {"no manifest (404)", std::nullopt, u8("检查更新失败（服务器返回 404）"), false},
      {"not JSON", "<html>maintenance</html>", network, false},
      {"a size as a string", R"({"linux":{"size_bytes":"12"}})", network, false},
      {"no linux entry", R"({"product":"ZVRemote","macos":{"version":"9.0"}})", incomplete, false},
      {"an http address", QByteArray(newer).replace("\"/downloads/", "\"http://127.0.0.1/downloads/"), incomplete, false},
      {"more than any bundle may be", QByteArray(newer).replace(sizeField, "\"size_bytes\":536870913"), incomplete, false},
      {"a newer release", newer, std::nullopt, true},
      {"the running release", testing::manifestFor("1.0.0", "1", "/downloads/x.tar.gz", bundle()), std::nullopt, false},
  };
  auto& m = manager(environment(devserverBase()));
  for (const auto& c : cases) {
    fs::remove(dir_ / "release/release.json");
    if (c.manifest) publish(*c.manifest);
    seen_.clear();
    check(m, false);
    ASSERT_GE(seen_.size(), 2u) << c.what;
    EXPECT_TRUE(std::holds_alternative<states::Checking>(seen_.front())) << c.what;
    if (c.failure) {
      EXPECT_EQ(m.state().get(), ZVAppUpdateState(states::Failed{*c.failure})) << c.what;
    } else if (c.offered) {
      ASSERT_TRUE(m.latestAvailable().get()) << c.what;
      EXPECT_EQ(m.state().get(), ZVAppUpdateState(states::Available{*m.latestAvailable().get()})) << c.what;
      EXPECT_EQ(m.latestAvailable().get()->downloadURL.toString(),
                devserverBase().toString() + "/downloads/ZVRemote-linux-2.0.0.tar.gz");
    } else {
      EXPECT_TRUE(in<states::UpToDate>(m)) << c.what;
    }
    EXPECT_EQ(m.hasUpdateAvailable(), c.offered || (c.failure && m.latestAvailable().get()))
        << c.what << ": a failed check keeps the offer it had";

    // The same silently: a failure shows nothing and leaves the state; a success shows as before.
    const ZVAppUpdateState before = m.state().get();
    seen_.clear();
    check(m, true);
    if (c.failure) {
      EXPECT_EQ(m.state().get(), before) << c.what;
    } else {
      EXPECT_EQ(m.state().get().index(), before.index()) << c.what;
    }
    for (const auto& s : seen_) EXPECT_FALSE(std::holds_alternative<states::Checking>(s)) << c.what;
  }

  // No update host configured, or not https; none listening.
  const struct {
    QUrl base;
    QString failure;
  } hosts[] = {
      {QUrl(), u8("更新地址配置无效")},
      {QUrl("http://127.0.0.1:1"), u8("更新地址配置无效")},
      {QUrl("https://127.0.0.1:1"), network},
  };
  for (const auto& h : hosts) {
    auto& other = manager(environment(h.base));
    check(other, true);
    EXPECT_TRUE(in<states::Idle>(other)) << h.base.toString().toStdString();
    check(other, false);
    EXPECT_EQ(other.state().get(), ZVAppUpdateState(states::Failed{h.failure})) << h.base.toString().toStdString();
  }
}

TEST_F(UpdateManagerItest, TheStartUpCheckRunsOnceTwoSecondsLaterAndABusyManagerStartsNothing) {
  const QByteArray manifest = testing::manifestFor("2.0.0", "2", "/b.tar.gz", bundle());
  scripted_->answer("/downloads/release.json", {200, manifest, true, -1});
  auto& m = manager(environment(scripted_->base()));
  {
    support::VirtualClock clock;
    m.checkForUpdatesOnLaunchIfNeeded();
    m.checkForUpdatesOnLaunchIfNeeded();
    EXPECT_TRUE(m.hasPerformedInitialSilentCheck());
    clock.advance(1999ms);
    settle();
    EXPECT_TRUE(scripted_->requests().isEmpty());
    clock.advance(1ms);
    ASSERT_TRUE(eventually([&] { return in<states::Available>(m); }));
  }
  ASSERT_EQ(scripted_->requests().size(), 1);
  const QByteArray head = scripted_->requests().front();
  EXPECT_TRUE(scripted_->targets().front().startsWith("/downloads/release.json?t=")) << head.toStdString();
  EXPECT_TRUE(head.contains("\r\nUser-Agent: ZVRemote/1.0.0 (Build 1)\r\n")) << head.toStdString();
  EXPECT_TRUE(head.contains("\r\nCache-Control: no-cache\r\n")) << head.toStdString();

  // A user's check whose answer is held back: no second check or download starts meanwhile.
  scripted_->answer("/downloads/release.json", {200, manifest, true, 0});
  const auto first = m.checkForUpdates(false);
  ASSERT_TRUE(eventually([&] { return scripted_->requests().size() == 2; }));
  EXPECT_TRUE(in<states::Checking>(m));
  EXPECT_FALSE(m.checkForUpdates(false).isFinished()) << "a second check joins the one under way";
  m.startUpdate();
  EXPECT_TRUE(in<states::Checking>(m));
  EXPECT_TRUE(isFolderEmpty(cache()));
  scripted_->releaseHeld();
  ASSERT_TRUE(eventually([&] { return first.isFinished(); }));
  EXPECT_TRUE(in<states::Available>(m));
  EXPECT_EQ(scripted_->requests().size(), 2);
}

TEST_F(UpdateManagerItest, OneCheckRunsAtATimeAndAUsersCheckJoinsASilentOne) {
  const QByteArray newer = testing::manifestFor("2.0.0", "2", "/b.tar.gz", bundle());
  const struct {
    const char* what;
    testing::ScriptedHttpsServer::Answer answer;
    bool userJoins;
    std::optional<ZVAppUpdateState> expected;  // none: Available with the offer held
  } cases[] = {
      {"a silent failure alone leaves idle", {404, "gone", true, 0}, false, states::Idle{}},
      {"a joined failure shows", {404, "gone", true, 0}, true, states::Failed{u8("检查更新失败（服务器返回 404）")}},
      {"a joined offer shows", {200, newer, true, 0}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto& m = manager(environment(scripted_->base()));
    scripted_->answer("/downloads/release.json", c.answer);
    const qsizetype before = scripted_->requests().size();
    seen_.clear();
    const auto silent = m.checkForUpdates(true);
    ASSERT_TRUE(eventually([&] { return scripted_->requests().size() == before + 1; })) << c.what;
    EXPECT_TRUE(in<states::Idle>(m)) << c.what;
    if (c.userJoins) {
      const auto user = m.checkForUpdates(false);
      EXPECT_TRUE(in<states::Checking>(m)) << c.what << ": the join shows at once";
      EXPECT_FALSE(user.isFinished()) << c.what << ": the user's handle ends with the running check";
      m.checkForUpdates(false);
      m.checkForUpdates(true);
    }
    scripted_->releaseHeld();
    ASSERT_TRUE(eventually([&] { return silent.isFinished(); })) << c.what;
    settle();
    EXPECT_EQ(scripted_->requests().size(), before + 1) << c.what << ": no second check started";
    if (!c.expected) {
      ASSERT_TRUE(m.latestAvailable().get()) << c.what;
      EXPECT_EQ(m.state().get(), ZVAppUpdateState(states::Available{*m.latestAvailable().get()})) << c.what;
    } else {
      EXPECT_EQ(m.state().get(), *c.expected) << c.what;
    }
  }

  // A user's check that failed is not overwritten by a later silent one that fails too.
  auto& m = manager(environment(scripted_->base()));
  scripted_->answer("/downloads/release.json", {500, "down", true, -1});
  check(m, false);
  const ZVAppUpdateState shown = m.state().get();
  ASSERT_TRUE(std::holds_alternative<states::Failed>(shown));
  check(m, true);
  EXPECT_EQ(m.state().get(), shown);
}

class UpdateDownloadItest : public UpdateManagerItest {
 protected:
  // A manager holding the offer of the scripted manifest, for a program not installed from a bundle.
  ZVAppUpdateManager& offered(std::optional<std::int64_t> size = std::nullopt, const QString& url = "/b.tar.gz?a=1") {
    QByteArray manifest = testing::manifestFor("2.0.0", "2", url, bundle());
    if (size) {
      manifest.replace(QByteArray("\"size_bytes\":") + QByteArray::number(static_cast<qint64>(fs::file_size(bundle()))),
                       QByteArray("\"size_bytes\":") + QByteArray::number(*size));
    }
    scripted_->answer("/downloads/release.json", {200, manifest, true, -1});
    auto& m = manager(environment(scripted_->base()));
    check(m, false);
    EXPECT_TRUE(in<states::Available>(m));
    return m;
  }
  QByteArray bundleBytes() const { return QByteArray::fromStdString(bt::readFile(bundle())); }
};

TEST_F(UpdateDownloadItest, ADownloadCarriesTheOfferInItsQueryAndEndsWithTheVerifiedBundle) {
  scripted_->answer("/b.tar.gz", {200, bundleBytes(), true, -1});
  auto& m = offered();
  m.startUpdate();
  ASSERT_TRUE(eventually([&] { return in<states::OpenedInstaller>(m); }));
  const QByteArray digest = testing::fileDigest(bundle()).left(12).toLatin1();
  EXPECT_EQ(scripted_->targets().back(), "/b.tar.gz?a=1&v=2.0.0-2&sha=" + digest);
  EXPECT_TRUE(scripted_->requests().back().contains("\r\nCache-Control: no-cache\r\n"));
  const auto& d = downloads();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.back().receivedBytes, static_cast<std::int64_t>(fs::file_size(bundle())));
  EXPECT_DOUBLE_EQ(d.back().progress, 1.0);
  EXPECT_EQ(std::get<states::OpenedInstaller>(m.state().get()).message,
            u8("已完成下载与签名校验，已为你打开安装包所在的文件夹，请解压后运行其中的 install.sh 完成更新。"));
  EXPECT_EQ(opened_, std::vector<QUrl>{QUrl::fromLocalFile(q(dir_ / "downloads"))});
  EXPECT_EQ(testing::fileDigest(dir_ / "downloads/ZVRemote-linux-2.0.0-b2.tar.gz"), testing::fileDigest(bundle()));
  EXPECT_EQ(m.activeWorkDir(), std::nullopt);
  EXPECT_TRUE(isFolderEmpty(cache()));
}

TEST_F(UpdateDownloadItest, FailedDownloadsShowWhyKeepTheOfferAndLeaveNoFolder) {
  const QString prefix = u8("下载安装包失败：");
  const struct {
    const char* what;
    testing::ScriptedHttpsServer::Answer answer;
    std::optional<std::int64_t> size;
    QString text;
  } cases[] = {
      {"404", {404, "gone", true, -1}, std::nullopt, prefix + u8("下载安装包失败（HTTP 404）")},
      {"longer than offered", {200, bundleBytes(), true, -1}, 1000, prefix + u8("安装包完整性校验失败，请重试")},
      {"longer than offered, no length", {200, bundleBytes(), false, -1}, 1000,
       prefix + u8("安装包完整性校验失败，请重试")},
      {"another bundle than offered", {200, bundleBytes().replace(100, 1, "\x01"), true, -1}, std::nullopt,
       u8("安装包完整性校验失败，请重试")},
  };
  for (const auto& c : cases) {
    scripted_->answer("/b.tar.gz", c.answer);
    auto& m = offered(c.size);
    const auto offer = m.latestAvailable().get();
    m.startUpdate();
    ASSERT_TRUE(eventually([&] { return in<states::Failed>(m); })) << c.what;
    EXPECT_EQ(m.state().get(), ZVAppUpdateState(states::Failed{c.text})) << c.what;
    EXPECT_EQ(m.latestAvailable().get(), offer) << c.what;
    EXPECT_EQ(m.activeWorkDir(), std::nullopt) << c.what;
    EXPECT_TRUE(isFolderEmpty(cache())) << c.what;
  }
  EXPECT_FALSE(logged_.empty());

  // No size offered, and a length beyond what any bundle may be: refused before a byte is written.
  scripted_->answer("/b.tar.gz", {200, bundleBytes(), true, -1}, kMaxBundleBytes + 1);
  auto& m = offered(0);
  m.startUpdate();
  ASSERT_TRUE(eventually([&] { return in<states::Failed>(m); }));
  EXPECT_EQ(m.state().get(), ZVAppUpdateState(states::Failed{prefix + u8("安装包完整性校验失败，请重试")}));
  EXPECT_TRUE(isFolderEmpty(cache()));
}

TEST_F(UpdateDownloadItest, ADownloadCutShortSaysSoAndLeavesNothing) {
  scripted_->answer("/b.tar.gz", {200, bundleBytes(), true, bundleBytes().size() / 2});
  auto& m = offered();
  m.startUpdate();
  ASSERT_TRUE(eventually([&] {
    const auto* d = std::get_if<states::Downloading>(&m.state().get());
    return d && d->receivedBytes > 0;
  }));
  const fs::path partial = fs::path(m.activeWorkDir().value().toStdString()) / "ZVRemote-linux.tar.gz";
  ASSERT_TRUE(fs::exists(partial)) << "the bytes go to the file as they arrive";
  EXPECT_EQ(fs::status(partial).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  scripted_->cutHeld();
  ASSERT_TRUE(eventually([&] { return in<states::Failed>(m); }));
  EXPECT_EQ(m.state().get(), ZVAppUpdateState(states::Failed{u8("下载安装包失败：下载意外中断，请重试")}));
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_TRUE(isFolderEmpty(cache()));
}

// Root only: the cache folder on a file system of 64 KiB.
TEST_F(UpdateDownloadItest, WithoutTheSpaceItNeedsNothingIsWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "a small file system needs root";
  fs::create_directories(cache());
  if (::mount("zv-update-test", cache().c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "no tmpfs mount here: " << std::strerror(errno);
  }
  const struct {
    const char* what;
    std::int64_t size;
    std::optional<qint64> announced;
    bool requested;
  } cases[] = {
      {"the offer's size", 2000000, std::nullopt, false},
      {"the announced length", 0, 2000000, true},
  };
  for (const auto& c : cases) {
    scripted_->answer("/b.tar.gz", {200, bundleBytes(), true, -1}, c.announced);
    auto& m = offered(c.size);
    const qsizetype before = scripted_->targets().size();
    m.startUpdate();
    ASSERT_TRUE(eventually([&] { return in<states::Failed>(m); })) << c.what;
    const QString text = std::get<states::Failed>(m.state().get()).message;
    EXPECT_TRUE(text.startsWith(u8("下载安装包失败：磁盘空间不足（需要 2.0 MB，可用 "))) << c.what << text.toStdString();
    EXPECT_EQ(scripted_->targets().size() > before, c.requested) << c.what;
    EXPECT_TRUE(isFolderEmpty(cache())) << c.what;
  }
  ::umount2(cache().c_str(), MNT_DETACH);
}

TEST_F(UpdateManagerItest, TheRouteFollowsTheBuildAndTheInstallation) {
  EXPECT_EQ(manager(environment(devserverBase())).route(), UpdateRoute::inApp);
  EXPECT_EQ(manager(environment(QUrl())).route(), UpdateRoute::none);
  EXPECT_EQ(manager(environment(QUrl("http://127.0.0.1:1"))).route(), UpdateRoute::none);
  UpdateEnvironment keyless = environment(devserverBase());
  keyless.releaseKey.reset();
  EXPECT_EQ(manager(std::move(keyless)).route(), UpdateRoute::none);

  // Owned by the package manager: checked and offered with the package's link, never downloaded.
  publish(QByteArray(testing::manifestFor("2.0.0", "2", "/downloads/ZVRemote-linux-2.0.0.tar.gz", bundle()))
              .replace("\"notes\":", "\"package_url\":\"/downloads/zvremote_2.0.0_amd64.deb\",\"notes\":"));
  UpdateEnvironment packaged = environment(devserverBase());
  packaged.packageManaged = true;
  auto& m = manager(std::move(packaged));
  EXPECT_EQ(m.route(), UpdateRoute::packageManager);
  check(m, false);
  ASSERT_TRUE(in<states::Available>(m));
  const QUrl package = m.latestAvailable().get()->packageURL;
  EXPECT_EQ(package.toString(), devserverBase().toString() + "/downloads/zvremote_2.0.0_amd64.deb");
  m.startUpdate();
  settle();
  EXPECT_TRUE(in<states::Available>(m));
  EXPECT_TRUE(isFolderEmpty(cache()));
  m.openPackage();
  EXPECT_EQ(opened_, std::vector<QUrl>{package});
}

TEST_F(UpdateDownloadItest, WithoutALengthTheOffersSizeIsTheTotal) {
  const auto size = static_cast<std::int64_t>(fs::file_size(bundle()));
  for (const std::int64_t offeredSize : {size, std::int64_t{0}}) {
    scripted_->answer("/b.tar.gz", {200, bundleBytes(), false, -1});
    auto& m = offered(offeredSize);
    seen_.clear();
    m.startUpdate();
    ASSERT_TRUE(eventually([&] { return in<states::OpenedInstaller>(m); })) << offeredSize;
    const auto d = downloads();
    ASSERT_GE(d.size(), 2u);
    EXPECT_EQ(d.front().totalBytes, offeredSize) << "the state a download begins with";
    for (std::size_t i = 1; i < d.size(); ++i) {
      EXPECT_EQ(d[i].totalBytes, offeredSize > 0 ? offeredSize : 1) << offeredSize;
      if (offeredSize == 0) {
        EXPECT_DOUBLE_EQ(d[i].progress, 1.0);
      }
    }
    EXPECT_EQ(d.back().receivedBytes, size);
  }
}

TEST_F(UpdateDownloadItest, ACancelledDownloadsLateCompletionLeavesTheNextAttemptAlone) {
  scripted_->answer("/b.tar.gz", {200, bundleBytes(), true, bundleBytes().size() / 2});
  auto& m = offered();
  m.startUpdate();  // no second attempt while one runs
  m.startUpdate();
  ASSERT_TRUE(eventually([&] {
    const auto* d = std::get_if<states::Downloading>(&m.state().get());
    return d && d->receivedBytes > 0;
  }));
  const QString first = m.activeWorkDir().value();
  EXPECT_EQ(std::distance(fs::directory_iterator(cache()), fs::directory_iterator()), 1);

  m.cancelDownload();
  EXPECT_EQ(m.state().get(), ZVAppUpdateState(states::Available{*m.latestAvailable().get()}));
  EXPECT_FALSE(fs::exists(first.toStdString()));
  // Started again before the cancelled transfer's completion has come in.
  m.startUpdate();
  const QString second = m.activeWorkDir().value();
  EXPECT_NE(second, first);
  settle();
  EXPECT_TRUE(in<states::Downloading>(m));
  EXPECT_EQ(m.activeWorkDir(), second);
  EXPECT_TRUE(fs::is_directory(second.toStdString()));

  ASSERT_TRUE(eventually([&] { return scripted_->targets().size() == 3; }));
  scripted_->releaseHeld();
  ASSERT_TRUE(eventually([&] { return in<states::OpenedInstaller>(m); }));
  EXPECT_TRUE(isFolderEmpty(cache()));

  // Without an offer, a cancellation returns to idle.
  auto& none = manager(environment(scripted_->base()));
  none.cancelDownload();
  EXPECT_TRUE(in<states::Idle>(none));
  none.startUpdate();
  EXPECT_TRUE(in<states::Idle>(none));

  // A manager that goes while it downloads takes its folder along, and what arrives later finds nothing.
  auto& gone = offered();
  gone.startUpdate();
  ASSERT_TRUE(eventually([&] { return scripted_->targets().size() == 5; }));
  managers_.clear();
  scripted_->releaseHeld();
  settle();
  EXPECT_TRUE(isFolderEmpty(cache()));
}

// A v1 installed from its bundle with the bundle's installer, and running.
class UpdateRoadItest : public UpdateManagerItest {
 protected:
  UpdateRoadItest() {
    testing::makeReleaseTree(dir_ / "v1", "1.0.0");
    bundle::writeBundle(dir_ / "v1", dir_ / "v1.tar.gz", key_.privatePem, "1.0.0", "1").value();
    bundle::ReadOptions o;
    o.key = key_.publicKey;
    o.extractTo = dir_ / "unpacked";
    bundle::readBundle(dir_ / "v1.tar.gz", o).value();
    // HOME set by a shell of its own: with two in its environment, sh would take the last, the real one.
    platform::testing::ChildProcess installer(
        {"/bin/sh", "-c", "HOME=\"$1\"; export HOME; exec /bin/sh \"$2\"", "sh", home().string(),
         (dir_ / "unpacked/install.sh").string()},
        {}, -1, {}, (dir_ / "installer.log").string());
    EXPECT_EQ(installer.waitForExit(30000), 0) << bt::readFile(dir_ / "installer.log");
    qputenv("ZV_UPDATE_TEST_LOG", QByteArray::fromStdString(log().string()));
    publish(testing::manifestFor("2.0.0", "2", "/downloads/ZVRemote-linux-2.0.0.tar.gz", bundle()));
  }
  ~UpdateRoadItest() override {
    for (const pid_t pid : startedPids()) testing::endProcess(pid);
  }
  fs::path home() const { return dir_ / "home"; }
  fs::path root() const { return home() / ".local/opt/zvremote"; }
  fs::path log() const { return dir_ / "programs.log"; }
  std::vector<std::string> lines() const { return testing::logLines(log()); }
  std::vector<pid_t> startedPids() const { return testing::startedPids(log()); }
  void startV1() {
    v1_.emplace(std::vector<std::string>{(home() / ".local/bin/zvremote").string()});
    ASSERT_TRUE(eventually([&] { return lines().size() == 1; }));
  }
  // The manager of the running v1, found from its launcher.
  ZVAppUpdateManager& v1Manager() {
    UpdateEnvironment env = environment(devserverBase());
    env.installRoot = bundleInstallRoot(q(home() / ".local/bin/zvremote"));
    env.processId = v1_ ? v1_->pid() : 0;
    auto& m = manager(std::move(env));
    m.onRequestQuitForUpdate = [this] {
      ++quits_;
      ::kill(v1_->pid(), SIGTERM);
      v1_->waitForExit(10000);
    };
    return m;
  }
  bool leftovers() const {
    for (const auto& e : fs::directory_iterator(root().parent_path())) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("zvremote.zvremote-old-") || name.starts_with("zvremote-update-")) return true;
    }
    return false;
  }
  std::string installedVersion() const {
    const std::string list = bt::readFile(root() / "bundle/files.list");
    return list.substr(list.find("version ") + 8, list.find('\n', list.find("version ")) - list.find("version ") - 8);
  }

  std::optional<platform::testing::ChildProcess> v1_;
  int quits_ = 0;
};

TEST_F(UpdateRoadItest, TheInstallerLaysOutAUserLocalTree) {
  EXPECT_EQ(fs::read_symlink(home() / ".local/bin/zvremote"), fs::canonical(root()) / "bin/zvremote");
  const std::string entry = bt::readFile(home() / ".local/share/applications/zvremote.desktop");
  EXPECT_NE(entry.find("\nExec=\"" + fs::canonical(root()).string() + "/bin/zvremote\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=" + fs::canonical(root()).string() + "/share/icons/hicolor/scalable/apps/zvremote.svg\n"),
            std::string::npos);
  EXPECT_TRUE(bundle::checkTree(root().string(), key_.publicKey, {"1.0.0", "1"}));
}

TEST_F(UpdateRoadItest, AnInstalledV1UpdatesToV2RunningAtTheSamePath) {
  startV1();
  auto& m = v1Manager();
  check(m, false);
  ASSERT_TRUE(in<states::Available>(m));
  m.startUpdate();
  ASSERT_TRUE(eventually([&] { return quits_ == 1; })) << "the update never asked to quit";
  EXPECT_TRUE(in<states::Installing>(m));
  ASSERT_TRUE(eventually([&] { return lines().size() == 3; })) << "v2 never started";
  const auto log = lines();
  EXPECT_EQ(log[1], "1.0.0 ended");
  EXPECT_TRUE(log[2].starts_with("2.0.0 ")) << log[2];
  EXPECT_TRUE(log[2].ends_with(" " + fs::canonical(root()).string())) << log[2];
  EXPECT_NE(startedPids()[1], startedPids()[0]);
  EXPECT_EQ(::kill(startedPids()[1], 0), 0) << "v2 runs";
  ASSERT_TRUE(eventually([&] { return !leftovers(); })) << "a work folder or a backup remained";
  EXPECT_EQ(installedVersion(), "2.0.0");
  EXPECT_TRUE(bundle::checkTree(root().string(), key_.publicKey, {"2.0.0", "2"}));
  EXPECT_TRUE(isFolderEmpty(cache()));
}

TEST_F(UpdateRoadItest, ANewVersionThatFailsBeforeItSaysItStartedGivesWayToTheOldOne) {
  // v2 starts, logs as the dummy does, and fails 10 s later without having said that it is up.
  bt::writeFile(dir_ / "v2/bin/zvremote",
                "#!/bin/sh\necho \"2.0.0 $$ new\" >> \"$ZV_UPDATE_TEST_LOG\"\nsleep 10\nexit 3\n", 0755);
  bundle::writeBundle(dir_ / "v2", bundle(), key_.privatePem, "2.0.0", "2").value();
  publish(testing::manifestFor("2.0.0", "2", "/downloads/ZVRemote-linux-2.0.0.tar.gz", bundle()));
  startV1();
  auto& m = v1Manager();
  check(m, false);
  m.startUpdate();
  ASSERT_TRUE(eventually([&] { return quits_ == 1; })) << "the update never asked to quit";
  ASSERT_TRUE(eventually([&] { return lines().size() == 4; }, 60s)) << "v1 never came back";
  const auto log = lines();
  EXPECT_EQ(log[1], "1.0.0 ended");
  EXPECT_TRUE(log[2].starts_with("2.0.0 ")) << log[2];
  EXPECT_TRUE(log[3].starts_with("1.0.0 ")) << log[3];
  EXPECT_TRUE(log[3].ends_with(" " + fs::canonical(root()).string())) << log[3];
  ASSERT_TRUE(eventually([&] { return !leftovers(); })) << "a work folder or a backup remained";
  EXPECT_EQ(installedVersion(), "1.0.0");
  EXPECT_TRUE(bundle::checkTree(root().string(), key_.publicKey, {"1.0.0", "1"}));
}

TEST_F(UpdateRoadItest, AReadOnlyParentFolderGetsTheManualInstallation) {
  testing::ReadOnlyFolder locked(root().parent_path());
  ASSERT_TRUE(locked.ok()) << "cannot make a folder read-only here";
  auto& m = v1Manager();
  check(m, false);
  m.startUpdate();
  ASSERT_TRUE(eventually([&] { return in<states::OpenedInstaller>(m); }));
  EXPECT_EQ(opened_, std::vector<QUrl>{QUrl::fromLocalFile(q(dir_ / "downloads"))});
  EXPECT_TRUE(fs::exists(dir_ / "downloads/ZVRemote-linux-2.0.0-b2.tar.gz"));
  EXPECT_EQ(quits_, 0);
  EXPECT_EQ(installedVersion(), "1.0.0");
  EXPECT_TRUE(isFolderEmpty(cache()));
}

TEST_F(UpdateRoadItest, WhatIsRefusedOrCannotStartInstallsNothing) {
  const bt::TestKey other = bt::TestKey::make();
  const struct {
    const char* what;
    std::function<void()> pack;
    const char* text;
  } refusals[] = {
      {"a program folder anyone may write, signed with the release key", [&] {
         bt::BundleParts parts = bt::bundleParts(dir_ / "v2", key_, "2.0.0", "2");
         std::string list = parts.listText;
         ASSERT_NE(list.find("d 0755 - - bin\n"), std::string::npos) << list;
         list.replace(list.find("d 0755 - - bin\n"), 6, "d 0777");
         bt::resign(parts, list, key_);
         bt::itemAt(parts, "zvremote/bin").mode = 0777;
         bt::writeParts(parts, bundle());
       }, "安装包内容校验失败，已取消更新"},
      {"another key, where the manifest's digest is that bundle's", [&] {
         bundle::writeBundle(dir_ / "v2", bundle(), other.privatePem, "2.0.0", "2").value();
       }, "安装包开发者签名校验未通过，已取消更新"},
  };
  for (const auto& r : refusals) {
    r.pack();
    publish(testing::manifestFor("2.0.0", "2", "/downloads/ZVRemote-linux-2.0.0.tar.gz", bundle()));
    auto& refused = v1Manager();
    check(refused, false);
    refused.startUpdate();
    ASSERT_TRUE(eventually([&] { return in<states::Failed>(refused); })) << r.what;
    EXPECT_EQ(refused.state().get(), ZVAppUpdateState(states::Failed{u8(r.text)})) << r.what;
    EXPECT_FALSE(leftovers()) << r.what;
    EXPECT_EQ(installedVersion(), "1.0.0") << r.what;
  }
  ASSERT_FALSE(logged_.empty());
  EXPECT_TRUE(logged_.back().contains("1004")) << logged_.back().toStdString();

  // A shell that cannot start: the program keeps running and the tree stays.
  bundle::writeBundle(dir_ / "v2", bundle(), key_.privatePem, "2.0.0", "2").value();
  publish(testing::manifestFor("2.0.0", "2", "/downloads/ZVRemote-linux-2.0.0.tar.gz", bundle()));
  UpdateEnvironment env = environment(devserverBase());
  env.installRoot = bundleInstallRoot(q(home() / ".local/bin/zvremote"));
  env.shell = q(dir_ / "no-such-shell");
  auto& stuck = manager(std::move(env));
  check(stuck, false);
  stuck.startUpdate();
  ASSERT_TRUE(eventually([&] { return in<states::Failed>(stuck); }));
  EXPECT_TRUE(std::get<states::Failed>(stuck.state().get()).message.startsWith(u8("启动更新安装失败：")));
  EXPECT_FALSE(leftovers());
  EXPECT_EQ(installedVersion(), "1.0.0");
}

}  // namespace
}  // namespace zv::app::update
