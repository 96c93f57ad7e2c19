// The host's file tools end to end: a host service whose controller serves a scratch home folder and a client
// service, each with its node in a network namespace of its own, signed in to the development server in a middle
// namespace. The client browses the host's home, downloads a 50 MB file in chunks with its progress rising to the
// end, and uploads a part of it back twice (the second copy under a new name); every copy compared byte for byte.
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

}  // namespace
}  // namespace zv::app::host
