// The host's file tools end to end: a host service whose controller serves a scratch home folder and a client
// service, each with its node in a network namespace of its own, signed in to the development server in a middle
// namespace. The client browses the host's home, downloads a 50 MB file in chunks with its progress rising to the
// end, and uploads a part of it back twice (the second copy under a new name); every copy compared byte for byte. An
// upload that fails midway leaves nothing on the host.
#include <algorithm>
#include <optional>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/bridge/transfer_checks.hpp"
#include "app/host/file_tools_lab_test_support.hpp"

namespace zv::app::host {
namespace {

using bridge::testing::finish;
using bridge::testing::sha256;

constexpr qsizetype kFileBytes = 50 * 1000 * 1000;

using HostFileToolsNetns = testing::FileToolsLab;

TEST_F(HostFileToolsNetns, BrowsesTheHomeDownloadsInChunksAndUploadsBack) {
  startServices("书房的电脑");
  ASSERT_FALSE(HasFatalFailure());

  QTemporaryDir scratch;
  const QByteArray file = patterned(kFileBytes);
  ASSERT_TRUE(serveScratchHome(scratch, file));
  bridge::ZVCoreService& client = *client_->service;
  const QString hostId = host_->deviceId;

  const auto listing = finish(client.listRemoteDirectory(hostId, home));
  ASSERT_TRUE(listing && listing->has_value()) << (listing ? listing->error().errorDescription().toStdString() : "");
  const auto& items = (*listing)->items;
  ASSERT_EQ(items.size(), 2u) << "Downloads and big.bin";
  EXPECT_EQ(items[0].name, "Downloads");
  EXPECT_EQ(items[1].path, home + "/big.bin");
  EXPECT_EQ(items[1].size_bytes, kFileBytes);

  std::vector<double> progress;
  const auto downloaded = finish(client.downloadRemoteFileData(hostId, QString::fromUtf8("书房的电脑"), home + "/big.bin",
                                                               kFileBytes, [&](double p) { progress.push_back(p); }));
  ASSERT_TRUE(downloaded && downloaded->has_value()) << client_->logText();
  EXPECT_EQ(sha256((*downloaded)->data), sha256(file));
  ASSERT_GT(progress.size(), 10u) << "the download went in chunks";
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 1.0);

  // Back in chunks: the first 3 MB, twice; the second time the name is taken and gets the time of the upload.
  const QByteArray part = file.left(3 * 1000 * 1000);
  for (const bool taken : {false, true}) {
    std::vector<double> sent;
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const auto uploaded = finish(client.uploadFileToRemote(hostId, QString::fromUtf8("书房的电脑"), receive, "big.bin",
                                                           part, [&](double p) { sent.push_back(p); }));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(uploaded && uploaded->has_value()) << client_->logText();
    const QString saved = (*uploaded)->saved_path;
    if (taken) {
      const qint64 stamp = QFileInfo(saved).completeBaseName().section(u'_', 1).toLongLong();
      EXPECT_TRUE(QFileInfo(saved).path() == receive && QFileInfo(saved).fileName().startsWith("big_") &&
                  stamp >= before && stamp <= after)
          << saved.toStdString();
    } else {
      EXPECT_EQ(saved, receive + "/big.bin");
    }
    EXPECT_EQ(sha256(contents(saved)), sha256(part)) << saved.toStdString();
    EXPECT_GT(sent.size(), 10u);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), 1.0);
  }
  EXPECT_EQ(QDir(home + "/../staging").entryList(QDir::Files).size(), 0) << "nothing staged is left";
}

// An upload whose local file cannot be read midway ends with that error, and the host keeps nothing of it: what it
// had staged is dropped before the upload ends.
TEST_F(HostFileToolsNetns, AnUploadThatFailsMidwayLeavesNothingStaged) {
  startServices("书房的电脑");
  ASSERT_FALSE(HasFatalFailure());
  QTemporaryDir scratch;
  ASSERT_TRUE(serveScratchHome(scratch, patterned(1000)));
  struct BreaksMidway final : bridge::UploadSource {
    std::int64_t size() const override { return 3 * 1000 * 1000; }
    std::expected<QByteArray, QString> read(std::int64_t offset, std::int64_t length) override {
      if (offset >= 1000 * 1000) return std::unexpected(QString::fromUtf8("读取失败"));
      return QByteArray(static_cast<qsizetype>(length), 'u');
    }
  };
  const auto uploaded = finish(client_->service->uploadFileToRemote(
      host_->deviceId, QString::fromUtf8("书房的电脑"), receive, "broken.bin", std::make_shared<BreaksMidway>(), {}));
  ASSERT_TRUE(uploaded && !uploaded->has_value()) << client_->logText();
  EXPECT_EQ(uploaded->error().errorDescription(), QString::fromUtf8("读取失败"));
  EXPECT_EQ(QDir(home + "/../staging").entryList(QDir::Files).size(), 0) << "nothing staged is left";
  EXPECT_EQ(QDir(receive).entryList(QDir::Files).size(), 0);
}

// The host program ends and starts again (its stored settings and keys kept) while the client stays up, its tunnel
// to the host's earlier run not closed: the next call from the client is served, not timed out on that tunnel.
TEST_F(HostFileToolsNetns, AfterTheHostStartsAgainTheNextCallIsServed) {
  startServices("书房的电脑");
  ASSERT_FALSE(HasFatalFailure());
  QTemporaryDir scratch;
  ASSERT_TRUE(serveScratchHome(scratch, patterned(1000)));
  bridge::ZVCoreService& client = *client_->service;
  const QString hostId = host_->deviceId;
  const auto first = finish(client.listRemoteDirectory(hostId, home));
  ASSERT_TRUE(first && first->has_value()) << client_->logText();
  // A download opens a tunnel straight to the host's run that is about to end.
  const auto downloaded = finish(client.downloadRemoteFileData(hostId, QString::fromUtf8("书房的电脑"), home + "/big.bin", 1000, {}));
  ASSERT_TRUE(downloaded && downloaded->has_value()) << client_->logText();
  const auto tunnelReady = [&] {
    const auto logs = client.inbox.debugLogs.get();
    return std::any_of(logs.begin(), logs.end(), [](const auto& e) { return e.message.startsWith(QString::fromUtf8("P2P 数据直连已就绪")); });
  };
  ASSERT_TRUE(support::testing::eventually(tunnelReady)) << client_->logText();

  // Its end reaches the client only through the server: whatever it sends the client straight is lost, as when
  // the program is killed or its network goes first.
  ASSERT_TRUE(lab_.block_direct());
  host_->service->setHostDelegate({});
  controller_.reset();
  auto earlier = std::move(host_);
  earlier->service.reset();
  ASSERT_TRUE(lab_.lift_block());
  auto again = bridge::testing::makeLabDevice(lab_, http_, lab_.host_ns(), "login", "书房的电脑",
                                              [&](bridge::ZVCoreServiceEnvironment& e) {
                                                e.settings = &earlier->parts.settings;
                                                e.keychain = &earlier->parts.keychain;
                                              });
  ASSERT_TRUE(again) << again.error();
  host_ = std::move(*again);
  ASSERT_EQ(host_->deviceId, hostId);
  ASSERT_TRUE(serveFiles(home, receive));
  const auto next = finish(client.listRemoteDirectory(hostId, home));
  EXPECT_TRUE(next && next->has_value()) << (next && !next->has_value() ? next->error().errorDescription().toStdString() : "")
                                         << client_->logText();
  // The host's service goes before the settings and keys it was made with.
  host_->service->setHostDelegate({});
  controller_.reset();
  host_.reset();
}

}  // namespace
}  // namespace zv::app::host
