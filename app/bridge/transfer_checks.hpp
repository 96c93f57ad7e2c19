#pragma once
// For tests of two services (header only, with GoogleTest): a 20 MB file uploaded to a host that keeps it in
// a FileHostDelegate and downloaded back, each compared by SHA-256 (the upload recorded and notified, the download
// left for its caller to record), and then a download that the host cuts short, which must fail with its text.
#include <chrono>
#include <memory>
#include <optional>

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include "app/bridge/core_service.hpp"
#include "app/bridge/test_support.hpp"
#include "app/support/testing.hpp"

namespace zv::app::bridge::testing {

inline QByteArray sha256(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256); }

// Runs a coroutine to its end (generous limit) and gives its result.
template <class T>
std::optional<T> finish(QCoro::Task<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<> { *o = co_await t; }(std::move(task), out);
  support::testing::eventually([&] { return out->has_value(); }, std::chrono::minutes(10));
  return *out;
}

inline void expectWholeTransfersBothWays(ZVCoreService& client, ZVCoreService& host, const QString& hostId,
                                         FileHostDelegate& delegate, const QString& hostName = "Desk") {
  QByteArray file(20 * 1000 * 1000, Qt::Uninitialized);
  for (qsizetype i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 31 + i / 4099) & 0xff);

  const auto uploaded = finish(client.uploadFileToRemote(hostId, hostName, "/srv/in", "big.bin", file, {}));
  ASSERT_TRUE(uploaded);
  ASSERT_TRUE(uploaded->has_value()) << uploaded->error().errorDescription().toStdString();
  EXPECT_EQ(sha256(delegate.file), sha256(file));
  EXPECT_EQ(client.inbox.transferRecords.get().front().sizeBytes, file.size());
  EXPECT_EQ(client.inbox.notifications.get().front().title, QString::fromUtf8("文件上传完成"));
  EXPECT_EQ(host.inbox.notifications.get().front().title, QString::fromUtf8("收到远程文件"));

  const auto downloaded = finish(client.downloadRemoteFileData(hostId, hostName, "/srv/in/big.bin", file.size(), {}));
  ASSERT_TRUE(downloaded);
  ASSERT_TRUE(downloaded->has_value()) << downloaded->error().errorDescription().toStdString();
  EXPECT_EQ(sha256((*downloaded)->data), sha256(file));
  EXPECT_TRUE(client.inbox.transferRecords.get().front().isUpload) << "a download is recorded once it is kept";

  delegate.truncateAt = 5 * 1000 * 1000;
  const auto records = client.inbox.transferRecords.get().size();
  const auto cut = finish(client.downloadRemoteFileData(hostId, hostName, "/srv/in/big.bin", file.size(), {}));
  ASSERT_TRUE(cut);
  ASSERT_FALSE(cut->has_value());
  EXPECT_EQ(cut->error().errorDescription(),
            QString::fromUtf8("下载未完成：文件应有 20000000 字节，实际收到 5000000 字节"));
  EXPECT_EQ(client.inbox.transferRecords.get().size(), records) << "nothing recorded";
  EXPECT_EQ(client.activeBulkTransferCount(), 0);
  delegate.truncateAt = -1;
}

}  // namespace zv::app::bridge::testing
