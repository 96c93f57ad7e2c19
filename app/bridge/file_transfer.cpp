// Remote file transfer over the peer RPC: a download fetched chunk by chunk, an upload in one call or in pieces,
// each call retried on link trouble. Several chunk calls are in flight at once, so that the two ends and the
// channel work at the same time; their answers are taken in order. A download is whole when every byte the host
// announced arrived, in order, under one total within the limit; its caller records it once the file is kept. An
// upload is recorded and announced when the host stored every byte sent; one that fails midway has the host drop
// what it staged.
#include <deque>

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

// Chunk calls of one transfer in flight at once: with fewer the ends wait for each other, more gain nothing. The
// node sends a peer's frames in the order they were handed over and the host stores an upload's pieces in the order
// they arrive; an upload's final piece goes out alone, once the host has stored every piece before it, so that the
// host finishes the file only when it holds all of it.
constexpr std::size_t kChunksInFlight = 4;
// An offset no transfer reaches: a piece there makes the host drop the transfer's staged bytes.
constexpr std::int64_t kDiscardOffset = kTransferLimit + 1;
constexpr double kDiscardTimeoutSeconds = 5;

// One chunk call on its way: the file's bytes it carries or asks for, and its answer.
template <class Response>
struct ChunkCall {
  std::int64_t offset = 0;
  std::int64_t end = 0;
  QCoro::Task<PeerRpcResult<Response>> reply;
  // Sent while no other call of its transfer was on its way.
  bool alone = false;
};

// Waits for calls whose answers no longer matter, so that none outlives its transfer.
template <class Response>
QCoro::Task<> settle(std::deque<ChunkCall<Response>> calls) {
  for (auto& call : calls) co_await call.reply;
}

bool isLinkTrouble(const ZVPeerRpcError& e) {
  return e.kind == ZVPeerRpcError::Kind::disconnected || e.kind == ZVPeerRpcError::Kind::timeout;
}

// The bytes of standard padded Base64; none when the text is not that.
std::optional<QByteArray> fromBase64(const QByteArray& text) {
  auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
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

template <class Response>
QCoro::Task<PeerRpcResult<Response>> ZVCoreService::callOnce(QString deviceId, QString method, QByteArray payload,
                                                             double timeoutSeconds) {
  // The service may go while this call waits: after every await only alive says whether `this` may be touched.
  const std::shared_ptr<bool> alive = alive_;
  if (!signaling.isSignalingConnected.get()) {
    ensureSignalingAlive();
    for (int poll = 0; poll < 25 && !signaling.isSignalingConnected.get(); ++poll) {
      co_await tasks_.sleep(200ms);
      if (!*alive) co_return std::unexpected(ZVPeerRpcError::disconnected());
    }
  }
  const auto reply = co_await callPeerRpcRaw(deviceId, method, payload, timeoutSeconds);
  if (!*alive) co_return std::unexpected(ZVPeerRpcError::disconnected());
  co_return decodeReply<Response>(reply);
}

QCoro::Task<bool> ZVCoreService::pauseBeforeRetry(QString method, int attempt) {
  const std::shared_ptr<bool> alive = alive_;
  inbox.appendLog(Level::network, QStringLiteral("文件分片 ") + method + QStringLiteral(" 第 ") + QString::number(attempt) +
                                QStringLiteral(" 次超时/断流，正在自动重试..."));
  ensureSignalingAlive();
  co_await tasks_.sleep(700ms);
  co_return *alive;
}

template <class Request, class Response>
QCoro::Task<PeerRpcResult<Response>> ZVCoreService::callWithRetries(QString deviceId,
                                                                    peer_rpc::Method<Request, Response> method,
                                                                    Request request) {
  const std::shared_ptr<bool> alive = alive_;
  const int total = std::max(method.attempts, 1);
  const QString name = method.text();
  const QByteArray payload = support::json::encode(request);
  for (int attempt = 1;; ++attempt) {
    auto reply = co_await callOnce<Response>(deviceId, name, payload, method.timeoutSeconds);
    if (!*alive) co_return std::unexpected(ZVPeerRpcError::disconnected());
    if (reply || !isLinkTrouble(reply.error()) || attempt >= total) co_return reply;
    if (!co_await pauseBeforeRetry(name, attempt)) co_return std::unexpected(ZVPeerRpcError::disconnected());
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
    inbox.pushNotification(QStringLiteral("文件上传完成"), QStringLiteral("已发送 ") + fileName + QStringLiteral("（") +
                                                         sizeText + QStringLiteral("）至「") + peerName +
                                                         QStringLiteral("」"));
  } else {
    inbox.pushNotification(QStringLiteral("文件下载完成"), QStringLiteral("已从「") + peerName + QStringLiteral("」接收 ") +
                                                         fileName + QStringLiteral("（") + sizeText +
                                                         QStringLiteral("）"));
    inbox.appendLog(Level::rpc, QStringLiteral("文件下载完成: ") + fileName + QStringLiteral(" (") + sizeText +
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
  inbox.appendLog(Level::rpc, QStringLiteral("开始下载远程文件: ") + remotePath + QStringLiteral(" (chunk=") +
                            QString::number(chunk / 1024) + QStringLiteral("KB)"));
  QByteArray data;
  if (expectedSize >= 1 && expectedSize <= kMaxReserve) data.reserve(static_cast<qsizetype>(expectedSize));
  std::optional<ZVPeerRpcError> failure;
  peer_rpc::RemoteFSChunkDownloadResponse last;
  std::optional<std::int64_t> total;
  int emptyInARow = 0;
  std::deque<ChunkCall<peer_rpc::RemoteFSChunkDownloadResponse>> flight;
  const auto ask = [&](std::int64_t offset) {
    flight.push_back({offset, offset + chunk,
                      callWithRetries(deviceId, peer_rpc::methods::fsDownloadChunk,
                                      peer_rpc::RemoteFSChunkDownloadRequest{remotePath, offset, chunk})});
  };
  // The first answer tells the total; the calls after it go out together.
  ask(0);
  std::int64_t next = chunk;
  while (!flight.empty()) {
    ChunkCall<peer_rpc::RemoteFSChunkDownloadResponse> call = std::move(flight.front());
    flight.pop_front();
    auto reply = co_await call.reply;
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
    // After a short answer the calls in flight ask for the wrong places: they are let go and asked again.
    if (data.size() < call.end) {
      co_await settle(std::move(flight));
      if (!*alive) co_return std::unexpected(ZVPeerRpcError::disconnected());
      flight.clear();
      next = data.size();
    }
    while (flight.size() < kChunksInFlight && next < last.total_bytes) {
      ask(next);
      next += chunk;
    }
  }
  co_await settle(std::move(flight));
  if (!*alive) co_return std::unexpected(ZVPeerRpcError::disconnected());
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

// One piece of the source, exactly as long as asked.
PeerRpcResult<QByteArray> readPiece(UploadSource& source, std::int64_t offset, std::int64_t length) {
  auto bytes = source.read(offset, length);
  if (!bytes) return std::unexpected(ZVPeerRpcError::remote(bytes.error()));
  if (bytes->size() != length) {
    return std::unexpected(ZVPeerRpcError::remote(QStringLiteral("本地文件在上传过程中发生了变化")));
  }
  return std::move(*bytes);
}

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

QCoro::Task<PeerRpcResult<peer_rpc::RemoteFSUploadResponse>> ZVCoreService::uploadFileToRemote(
    QString deviceId, QString deviceName, QString remoteDir, QString fileName, QByteArray fileData,
    std::function<void(double)> onProgress) {
  co_return co_await uploadFileToRemote(std::move(deviceId), std::move(deviceName), std::move(remoteDir),
                                        std::move(fileName), std::make_shared<BytesSource>(std::move(fileData)),
                                        std::move(onProgress));
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteFSUploadResponse>> ZVCoreService::uploadFileToRemote(
    QString deviceId, QString deviceName, QString remoteDir, QString fileName, std::shared_ptr<UploadSource> source,
    std::function<void(double)> onProgress) {
  const std::shared_ptr<bool> alive = alive_;
  changeBulkTransferCount(+1);
  const std::int64_t chunk = fileTransferChunkSize(deviceId);
  const std::int64_t total = source->size();
  inbox.appendLog(Level::rpc, QStringLiteral("开始上传文件至 ") + deviceName + QStringLiteral(": ") + fileName +
                            QStringLiteral(" (") + QString::number(total) + QStringLiteral(" B, chunk=") +
                            QString::number(chunk / 1024) + QStringLiteral("KB)"));
  const QString transferId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
  PeerRpcResult<peer_rpc::RemoteFSUploadResponse> reply = std::unexpected(ZVPeerRpcError::disconnected());
  if (chunk >= total) {
    const auto bytes = readPiece(*source, 0, total);
    if (!bytes) {
      reply = std::unexpected(bytes.error());
    } else {
      const peer_rpc::RemoteFSUploadRequest request{remoteDir, fileName, bytes->toBase64()};
      reply = co_await callWithRetries(deviceId, peer_rpc::methods::fsUpload, request);
      if (!*alive) co_return std::unexpected(ZVPeerRpcError::disconnected());
      if (reply && onProgress) onProgress(1.0);
    }
  } else {
    reply = co_await uploadInPieces(deviceId, remoteDir, fileName, transferId, chunk, source, onProgress);
    if (!*alive) co_return std::unexpected(ZVPeerRpcError::disconnected());
  }
  if (reply && reply->size_bytes != total) {
    reply = std::unexpected(ZVPeerRpcError::remote(
        QStringLiteral("上传未完成：已发送 %1 字节，远程设备只保存了 %2 字节").arg(total).arg(reply->size_bytes)));
  }
  changeBulkTransferCount(-1);
  if (!reply) co_return reply;
  recordTransfer(fileName, deviceName, true, reply->size_bytes, reply->saved_path);
  inbox.appendLog(Level::rpc, QStringLiteral("文件上传成功 -> ") + reply->saved_path);
  co_return reply;
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteFSUploadResponse>> ZVCoreService::uploadInPieces(
    QString deviceId, QString remoteDir, QString fileName, QString transferId, std::int64_t chunk,
    std::shared_ptr<UploadSource> source, std::function<void(double)> onProgress) {
  const std::shared_ptr<bool> alive = alive_;
  const auto& chunkCall = peer_rpc::methods::fsUploadChunk;
  const QString method = chunkCall.text();
  const std::int64_t total = source->size();
  const auto piece = [&](std::int64_t offset, QByteArray base64, bool isFinal,
                         double timeoutSeconds = peer_rpc::methods::fsUploadChunk.timeoutSeconds) {
    const peer_rpc::RemoteFSChunkUploadRequest request{transferId, remoteDir,         fileName, offset,
                                                       total,      std::move(base64), isFinal};
    return callOnce<peer_rpc::RemoteFSUploadResponse>(deviceId, method, support::json::encode(request),
                                                      timeoutSeconds);
  };
  std::deque<ChunkCall<peer_rpc::RemoteFSUploadResponse>> flight;
  std::optional<ZVPeerRpcError> unreadable;
  PeerRpcResult<peer_rpc::RemoteFSUploadResponse> reply = std::unexpected(ZVPeerRpcError::disconnected());
  std::size_t window = kChunksInFlight;
  bool staged = false;  // a piece went out
  std::int64_t next = 0;
  int attempt = 1;  // of the oldest piece in flight
  for (;;) {
    while (!unreadable && flight.size() < window && next < total) {
      const bool isFinal = next + chunk >= total;
      if (isFinal && !flight.empty()) break;
      const std::int64_t end = std::min(next + chunk, total);
      const auto bytes = readPiece(*source, next, end - next);
      if (!bytes) {
        unreadable = bytes.error();
        break;
      }
      flight.push_back({next, end, piece(next, bytes->toBase64(), isFinal), flight.empty()});
      staged = true;
      next = end;
    }
    if (flight.empty()) break;
    ChunkCall<peer_rpc::RemoteFSUploadResponse> sent = std::move(flight.front());
    flight.pop_front();
    reply = co_await sent.reply;
    if (!*alive) co_return std::unexpected(ZVPeerRpcError::disconnected());
    if (reply) {
      attempt = 1;
      if (onProgress) onProgress(static_cast<double>(sent.end) / static_cast<double>(total));
      continue;
    }
    // The host stores pieces in order: the ones in flight behind a failed piece are sent again after it.
    co_await settle(std::move(flight));
    if (!*alive) co_return std::unexpected(ZVPeerRpcError::disconnected());
    flight.clear();
    if (unreadable) break;
    if (isLinkTrouble(reply.error())) {
      if (attempt >= chunkCall.attempts) break;
      if (!co_await pauseBeforeRetry(method, attempt)) co_return std::unexpected(ZVPeerRpcError::disconnected());
      ++attempt;
    } else if (sent.alone) {
      break;
    } else {
      // A piece refused behind others may have been overtaken on its way (a frame that took the server's road, a
      // host that serves pieces side by side): it goes again alone, and the rest one at a time.
      window = 1;
    }
    next = sent.offset;
  }
  // A piece that failed comes before the one that could not be read.
  if (reply && unreadable) reply = std::unexpected(*unreadable);
  if (!reply && staged) {
    // Nothing half-sent stays on the host: its staged bytes are dropped (a refusal answers this piece). The error
    // is not held back long for it: a host out of reach drops them after its idle limit.
    co_await piece(kDiscardOffset, {}, false, kDiscardTimeoutSeconds);
    if (!*alive) co_return std::unexpected(ZVPeerRpcError::disconnected());
  }
  co_return reply;
}

}  // namespace zv::app::bridge
