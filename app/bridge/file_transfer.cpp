// Remote file transfer over the peer RPC: a download fetched chunk by chunk, an upload in one call or in pieces,
// each call retried on link trouble. A download is whole when every byte the host announced arrived, in order,
// under one total within the limit; its caller records it once the file is kept. An upload is recorded and
// announced when the host stored every byte sent.
#include <QUuid>

#include "app/bridge/core_service.hpp"
#include "app/bridge/user_texts.hpp"

namespace zv::app::bridge {
namespace {

using namespace std::chrono_literals;
using Level = ZVDebugLogEntry::Level;

constexpr std::int64_t kDirectChunk = 256 * 1024;
constexpr std::int64_t kRelayedChunk = 96 * 1024;
constexpr std::int64_t kMaxReserve = 60 * 1024 * 1024;
// Replies without bytes in a row before a download that is not at its end gives up.
constexpr int kMaxEmptyReplies = 2;
// The most one transfer carries; a host that announces more than this and one chunk is not believed.
constexpr std::int64_t kTransferLimit = 52428800;

bool isLinkTrouble(const ZVPeerRpcError& e) {
  return e.kind == ZVPeerRpcError::Kind::disconnected || e.kind == ZVPeerRpcError::Kind::timeout;
}

QString toBase64(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

// The bytes of standard padded Base64; none when the text is not that.
std::optional<QByteArray> fromBase64(const QString& text) {
  auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return std::move(decoded.decoded);
}

}  // namespace

std::int64_t ZVCoreService::fileTransferChunkSize(const QString& deviceId) const {
  const bool direct = clientSession.activeClientSessionId.get() && clientSession.activeClientHostId.get() == deviceId &&
                      !clientSession.telemetry.get().isRelay;
  return direct ? kDirectChunk : kRelayedChunk;
}

std::int64_t ZVCoreService::activeBulkTransferCount() const {
  std::lock_guard lock(wsLock_);
  return activeBulkTransferCount_;
}

void ZVCoreService::changeBulkTransferCount(int delta) {
  std::lock_guard lock(wsLock_);
  activeBulkTransferCount_ = std::max<std::int64_t>(0, activeBulkTransferCount_ + delta);
}

template <class Response, class Request>
QCoro::Task<PeerRpcResult<Response>> ZVCoreService::callWithRetries(QString deviceId, QString method, Request request,
                                                                    int attempts, double timeoutSeconds) {
  // The service may go while this call waits: after every await only alive says whether `this` may be touched.
  const std::shared_ptr<bool> alive = alive_;
  const int total = std::max(attempts, 1);
  const QString payload = QString::fromUtf8(support::json::serialize(request.toJson()));
  for (int attempt = 1;; ++attempt) {
    if (!isSignalingConnected.get()) {
      ensureSignalingAlive();
      for (int poll = 0; poll < 25 && !isSignalingConnected.get(); ++poll) {
        co_await tasks_.sleep(200ms);
        if (!*alive) co_return std::unexpected(ZVPeerRpcError::disconnected());
      }
    }
    const auto reply = co_await callPeerRpcRaw(deviceId, method, payload, timeoutSeconds);
    if (!*alive) co_return std::unexpected(ZVPeerRpcError::disconnected());
    if (reply || !isLinkTrouble(reply.error()) || attempt >= total) co_return decodeReply<Response>(reply);
    appendLog(Level::network, QStringLiteral("文件分片 ") + method + QStringLiteral(" 第 ") + QString::number(attempt) +
                                  QStringLiteral(" 次超时/断流，正在自动重试..."));
    ensureSignalingAlive();
    co_await tasks_.sleep(700ms);
    if (!*alive) co_return std::unexpected(ZVPeerRpcError::disconnected());
  }
}

void ZVCoreService::recordTransfer(const QString& fileName, const QString& peerName, bool isUpload,
                                   std::int64_t size, const QString& path) {
  const QString sizeText = fileSizeText(size);
  inbox.transferRecords.update([&](std::vector<ZVTransferRecord>& records) {
    records.insert(records.begin(), ZVTransferRecord{QUuid::createUuid(), QDateTime::currentDateTime(), fileName,
                                                     peerName, isUpload, size, path});
  });
  if (isUpload) {
    pushNotification(QStringLiteral("文件上传完成"), QStringLiteral("已发送 ") + fileName + QStringLiteral("（") +
                                                         sizeText + QStringLiteral("）至「") + peerName +
                                                         QStringLiteral("」"));
  } else {
    pushNotification(QStringLiteral("文件下载完成"), QStringLiteral("已从「") + peerName + QStringLiteral("」接收 ") +
                                                         fileName + QStringLiteral("（") + sizeText +
                                                         QStringLiteral("）"));
    appendLog(Level::rpc, QStringLiteral("文件下载完成: ") + fileName + QStringLiteral(" (") + sizeText +
                              QStringLiteral(")"));
  }
}

// deviceName stays in the signature its callers share with the upload; the record that names it comes later.
QCoro::Task<PeerRpcResult<ZVDownloadedFile>> ZVCoreService::downloadRemoteFileData(
    QString deviceId, [[maybe_unused]] QString deviceName, QString remotePath, std::int64_t expectedSize,
    std::function<void(double)> onProgress) {
  const std::shared_ptr<bool> alive = alive_;
  changeBulkTransferCount(+1);
  const std::int64_t chunk = fileTransferChunkSize(deviceId);
  appendLog(Level::rpc, QStringLiteral("开始下载远程文件: ") + remotePath + QStringLiteral(" (chunk=") +
                            QString::number(chunk / 1024) + QStringLiteral("KB)"));
  QByteArray data;
  if (expectedSize >= 1 && expectedSize <= kMaxReserve) data.reserve(static_cast<qsizetype>(expectedSize));
  const QString method = QStringLiteral("fs.download_chunk");
  std::optional<ZVPeerRpcError> failure;
  RemoteFSChunkDownloadResponse last;
  std::optional<std::int64_t> total;
  int emptyInARow = 0;
  for (;;) {
    const RemoteFSChunkDownloadRequest request{remotePath, static_cast<std::int64_t>(data.size()), chunk};
    auto reply = co_await callWithRetries<RemoteFSChunkDownloadResponse>(deviceId, method, request, 3, 20);
    if (!*alive) co_return std::unexpected(ZVPeerRpcError::disconnected());
    if (!reply) {
      failure = reply.error();
      break;
    }
    last = std::move(*reply);
    const std::int64_t received = data.size();
    if (last.offset != received) {
      failure = ZVPeerRpcError::remote(QStringLiteral("下载数据错位：请求第 %1 字节，收到第 %2 字节起的数据")
                                           .arg(received)
                                           .arg(last.offset));
      break;
    }
    // The total bounds what is kept: it may not change, exceed the limit, or be overrun by the bytes sent.
    if (total && last.total_bytes != *total) {
      failure = ZVPeerRpcError::remote(QStringLiteral("下载中断：远程文件大小在传输中由 %1 字节变为 %2 字节")
                                           .arg(*total)
                                           .arg(last.total_bytes));
      break;
    }
    total = last.total_bytes;
    if (last.total_bytes < 0 || last.total_bytes > kTransferLimit + chunk) {
      failure = ZVPeerRpcError::remote(
          QStringLiteral("下载中断：远程设备报告的文件大小（%1 字节）超出单次传输上限").arg(last.total_bytes));
      break;
    }
    const auto bytes = fromBase64(last.data_base64);
    if (bytes && received + bytes->size() > last.total_bytes) {
      failure = ZVPeerRpcError::remote(
          QStringLiteral("下载数据超出远程设备报告的文件大小（%1 字节）").arg(last.total_bytes));
      break;
    }
    if (bytes && !bytes->isEmpty()) {
      data.append(*bytes);
      emptyInARow = 0;
    } else {
      ++emptyInARow;
    }
    if (last.total_bytes >= 1 && onProgress) {
      onProgress(std::min(1.0, static_cast<double>(data.size()) / static_cast<double>(last.total_bytes)));
    }
    if (data.size() >= last.total_bytes || last.eof) break;
    if (emptyInARow >= kMaxEmptyReplies) {
      failure = ZVPeerRpcError::remote(QStringLiteral("下载中断：远程设备连续返回空数据"));
      break;
    }
  }
  if (!failure && data.size() != last.total_bytes) {
    failure = ZVPeerRpcError::remote(
        QStringLiteral("下载未完成：文件应有 %1 字节，实际收到 %2 字节").arg(last.total_bytes).arg(data.size()));
  }
  changeBulkTransferCount(-1);
  if (failure) co_return std::unexpected(*failure);
  co_return ZVDownloadedFile{last.file_name, std::move(data)};
}

void ZVCoreService::recordDownloadedFile(const QString& fileName, const QString& deviceName, std::int64_t size,
                                         const QString& remotePath) {
  recordTransfer(fileName, deviceName, false, size, remotePath);
}

namespace {

// Bytes already in memory as an upload's source.
class BytesSource final : public UploadSource {
 public:
  explicit BytesSource(QByteArray bytes) : bytes_(std::move(bytes)) {}
  std::int64_t size() const override { return bytes_.size(); }
  std::expected<QByteArray, QString> read(std::int64_t offset, std::int64_t length) override {
    return bytes_.mid(static_cast<qsizetype>(offset), static_cast<qsizetype>(length));
  }

 private:
  QByteArray bytes_;
};

}  // namespace

QCoro::Task<PeerRpcResult<RemoteFSUploadResponse>> ZVCoreService::uploadFileToRemote(
    QString deviceId, QString deviceName, QString remoteDir, QString fileName, QByteArray fileData,
    std::function<void(double)> onProgress) {
  co_return co_await uploadFileToRemote(std::move(deviceId), std::move(deviceName), std::move(remoteDir),
                                        std::move(fileName), std::make_shared<BytesSource>(std::move(fileData)),
                                        std::move(onProgress));
}

QCoro::Task<PeerRpcResult<RemoteFSUploadResponse>> ZVCoreService::uploadFileToRemote(
    QString deviceId, QString deviceName, QString remoteDir, QString fileName, std::shared_ptr<UploadSource> source,
    std::function<void(double)> onProgress) {
  const std::shared_ptr<bool> alive = alive_;
  changeBulkTransferCount(+1);
  const std::int64_t chunk = fileTransferChunkSize(deviceId);
  const std::int64_t total = source->size();
  appendLog(Level::rpc, QStringLiteral("开始上传文件至 ") + deviceName + QStringLiteral(": ") + fileName +
                            QStringLiteral(" (") + QString::number(total) + QStringLiteral(" B, chunk=") +
                            QString::number(chunk / 1024) + QStringLiteral("KB)"));
  // One piece of the source, exactly as long as asked.
  const auto piece = [&](std::int64_t offset, std::int64_t length) -> PeerRpcResult<QByteArray> {
    auto bytes = source->read(offset, length);
    if (!bytes) return std::unexpected(ZVPeerRpcError::remote(bytes.error()));
    if (bytes->size() != length) {
      return std::unexpected(ZVPeerRpcError::remote(QStringLiteral("本地文件在上传过程中发生了变化")));
    }
    return std::move(*bytes);
  };
  const QString transferId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
  PeerRpcResult<RemoteFSUploadResponse> reply = std::unexpected(ZVPeerRpcError::disconnected());
  if (chunk >= total) {
    const QString method = QStringLiteral("fs.upload");
    const auto bytes = piece(0, total);
    if (!bytes) {
      reply = std::unexpected(bytes.error());
    } else {
      const RemoteFSUploadRequest request{remoteDir, fileName, toBase64(*bytes)};
      reply = co_await callWithRetries<RemoteFSUploadResponse>(deviceId, method, request, 3, 25);
      if (!*alive) co_return std::unexpected(ZVPeerRpcError::disconnected());
      if (reply && onProgress) onProgress(1.0);
    }
  } else {
    const QString method = QStringLiteral("fs.upload_chunk");
    for (std::int64_t offset = 0; offset < total;) {
      const std::int64_t end = std::min(offset + chunk, total);
      const auto bytes = piece(offset, end - offset);
      if (!bytes) {
        reply = std::unexpected(bytes.error());
        break;
      }
      const RemoteFSChunkUploadRequest request{transferId, remoteDir, fileName, offset, total, toBase64(*bytes),
                                               offset + chunk >= total};
      reply = co_await callWithRetries<RemoteFSUploadResponse>(deviceId, method, request, 3, 25);
      if (!*alive) co_return std::unexpected(ZVPeerRpcError::disconnected());
      if (!reply) break;
      if (onProgress) onProgress(static_cast<double>(end) / static_cast<double>(total));
      offset = end;
    }
  }
  if (reply && reply->size_bytes != total) {
    reply = std::unexpected(ZVPeerRpcError::remote(
        QStringLiteral("上传未完成：已发送 %1 字节，远程设备只保存了 %2 字节").arg(total).arg(reply->size_bytes)));
  }
  changeBulkTransferCount(-1);
  if (!reply) co_return reply;
  recordTransfer(fileName, deviceName, true, reply->size_bytes, reply->saved_path);
  appendLog(Level::rpc, QStringLiteral("文件上传成功 -> ") + reply->saved_path);
  co_return reply;
}

}  // namespace zv::app::bridge
