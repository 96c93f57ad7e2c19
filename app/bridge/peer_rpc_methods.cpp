// Every argument of a co_await call below is a named value: g++ 12 destroys temporaries made inside a co_await
// expression twice.
//
// One method a remote tool: each fills its request record, calls with its own time-out and decodes the reply;
// the notices and stream commands are sent by a task whose outcome nobody waits for.
#include <QByteArray>

#include "app/bridge/core_service.hpp"

namespace zv::app::bridge {
namespace {

using Level = ZVDebugLogEntry::Level;
using namespace std::chrono_literals;

const QByteArray kEmpty = QByteArrayLiteral("{}");

// Sides below the floor, and sides that are no number, are raised to it.
double floorSide(double side, double floor) { return std::isnan(side) ? floor : std::max(side, floor); }

// A reply that must be a JSON object of texts, whose values are not used.
struct TextObject {
  static std::optional<TextObject> fromJson(const boost::json::value& v) {
    const auto* o = v.if_object();
    if (!o) return std::nullopt;
    for (const auto& member : *o) {
      if (!member.value().is_string()) return std::nullopt;
    }
    return TextObject{};
  }
};

}  // namespace

void ZVCoreService::fireAndForget(QString targetId, QString method, QString payload, double timeoutSeconds) {
  tasks_.spawn(this, &ZVCoreService::runFireAndForget, std::move(targetId), std::move(method), std::move(payload),
               timeoutSeconds);
}

QCoro::Task<> ZVCoreService::runFireAndForget(support::TaskGuard<ZVCoreService> self, QString targetId, QString method,
                                              QString payload, double timeoutSeconds) {
  co_await self->callPeerRpcRaw(targetId, method, payload.toUtf8(), timeoutSeconds);
}

QCoro::Task<> ZVCoreService::refreshSnapshot(QString deviceId, bool force) {
  const std::shared_ptr<bool> alive = alive_;
  const auto started = now_();
  if (!force && directory.deviceSnapshots.get().contains(deviceId)) {
    const auto last = lastSnapshotFetchAt_.find(deviceId);
    if (last != lastSnapshotFetchAt_.end() && started - last->second < 45s) co_return;
  }
  lastSnapshotFetchAt_[deviceId] = started;
  const QString method = QStringLiteral("desktop.snapshot");
  const QByteArray payload = kEmpty;
  const auto reply = co_await callPeerRpcRaw(deviceId, method, payload, 8);
  if (!*alive) co_return;
  if (!reply) {
    lastSnapshotFetchAt_.erase(deviceId);  // the next refresh tries again at once
    co_return;
  }
  const auto snapshot = decodeReply<peer_rpc::DesktopSnapshotResponse>(reply);
  if (!snapshot) co_return;
  const auto jpeg = QByteArray::fromBase64Encoding(snapshot->jpeg_base64.toLatin1(),
                                                   QByteArray::AbortOnBase64DecodingErrors);
  if (!jpeg || jpeg.decoded.isEmpty()) co_return;
  directory.deviceSnapshots.update([&](std::map<QString, QByteArray>& pictures) { pictures[deviceId] = jpeg.decoded; });
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteFSListResponse>> ZVCoreService::listRemoteDirectory(
    QString deviceId, std::optional<QString> path) {
  const QString method = QStringLiteral("fs.list");
  const peer_rpc::RemoteFSListRequest request{std::move(path)};
  auto reply = co_await callPeerRpc<peer_rpc::RemoteFSListResponse>(deviceId, method, request, 15);
  co_return reply;
}

QCoro::Task<PeerRpcResult<std::monostate>> ZVCoreService::createRemoteFolder(QString deviceId, QString dirPath,
                                                                             QString folderName) {
  const QString method = QStringLiteral("fs.mkdir");
  const peer_rpc::RemoteFSMkdirRequest request{dirPath, folderName};
  const auto reply = co_await callPeerRpc<TextObject>(deviceId, method, request, 15);
  if (!reply) co_return std::unexpected(reply.error());
  // Spelled as the result type: QCoro would store a bare monostate as "no result".
  co_return PeerRpcResult<std::monostate>{};
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteTerminalResponse>> ZVCoreService::executeRemoteTerminal(
    QString deviceId, QString command, std::optional<QString> cwd) {
  // The command itself may carry secrets: the visible log says only that one ran, and how long it was.
  inbox.appendLog(Level::rpc, QStringLiteral("远程终端执行: 命令 %1 个字符").arg(command.size()));
  const QString method = QStringLiteral("term.exec");
  const peer_rpc::RemoteTerminalRequest request{command, std::move(cwd)};
  auto reply = co_await callPeerRpc<peer_rpc::RemoteTerminalResponse>(deviceId, method, request, 25);
  co_return reply;
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteDiagInfoResponse>> ZVCoreService::fetchRemoteDiagnostics(QString deviceId) {
  const QString method = QStringLiteral("diag.info");
  const QByteArray payload = kEmpty;
  const auto reply = co_await callPeerRpcRaw(deviceId, method, payload, 8);
  co_return decodeReply<peer_rpc::RemoteDiagInfoResponse>(reply);
}

QCoro::Task<PeerRpcResult<peer_rpc::RemotePowerResponse>> ZVCoreService::executeRemotePowerAction(
    QString deviceId, ZVQuickToolKind action) {
  inbox.appendLog(Level::warn, QStringLiteral("发送远程电源控制指令: ") + title(action));
  const QString method = QStringLiteral("power.action");
  const peer_rpc::RemotePowerRequest request{rawValue(action)};
  auto reply = co_await callPeerRpc<peer_rpc::RemotePowerResponse>(deviceId, method, request, 10);
  co_return reply;
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteDisplayListResponse>> ZVCoreService::listRemoteDisplays(QString deviceId) {
  const QString method = QStringLiteral("display.list");
  const QByteArray payload = kEmpty;
  const auto reply = co_await callPeerRpcRaw(deviceId, method, payload, 5);
  co_return decodeReply<peer_rpc::RemoteDisplayListResponse>(reply);
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteDisplayListResponse>> ZVCoreService::selectRemoteDisplay(
    QString deviceId, std::optional<std::uint32_t> displayId) {
  const QString method = QStringLiteral("display.select");
  const peer_rpc::RemoteDisplaySelectRequest request{displayId};
  auto reply = co_await callPeerRpc<peer_rpc::RemoteDisplayListResponse>(deviceId, method, request, 6);
  co_return reply;
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteWindowListResponse>> ZVCoreService::listRemoteWindows(
    QString deviceId, bool includeThumbnails) {
  const std::shared_ptr<bool> alive = alive_;
  const QString method = QStringLiteral("window.list");
  const peer_rpc::RemoteWindowListRequest request{includeThumbnails};
  auto reply = co_await callPeerRpc<peer_rpc::RemoteWindowListResponse>(deviceId, method, request, 6);
  if (*alive && reply && reply->is_screen_locked && deviceId == clientSession.activeClientHostId.get()) {
    clientSession.isRemoteScreenLocked.set(*reply->is_screen_locked);
  }
  co_return reply;
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteWindowStateResponse>> ZVCoreService::adaptRemoteWindowPortrait(
    QString deviceId, std::optional<std::uint32_t> windowId, std::pair<double, double> viewportSize) {
  const QString method = QStringLiteral("window.adapt_portrait");
  const peer_rpc::RemoteWindowAdaptPortraitRequest request{windowId, floorSide(viewportSize.first, 280),
                                                           floorSide(viewportSize.second, 360)};
  auto reply = co_await callPeerRpc<peer_rpc::RemoteWindowStateResponse>(deviceId, method, request, 6);
  co_return reply;
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteWindowStateResponse>> ZVCoreService::focusRemoteWindow(
    QString deviceId, std::uint32_t windowId, bool keepPortraitFit, std::pair<double, double> viewportSize) {
  const QString method = QStringLiteral("window.focus");
  const peer_rpc::RemoteWindowFocusRequest request{windowId, keepPortraitFit, floorSide(viewportSize.first, 280),
                                                   floorSide(viewportSize.second, 360)};
  auto reply = co_await callPeerRpc<peer_rpc::RemoteWindowStateResponse>(deviceId, method, request, 6);
  co_return reply;
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteWindowStateResponse>> ZVCoreService::restoreRemoteDesktopLayout(
    QString deviceId) {
  const QString method = QStringLiteral("window.restore_desktop");
  const QByteArray payload = kEmpty;
  const auto reply = co_await callPeerRpcRaw(deviceId, method, payload, 6);
  co_return decodeReply<peer_rpc::RemoteWindowStateResponse>(reply);
}

void ZVCoreService::startRemoteTaskWatch(const QString& deviceId, const QString& taskTitle,
                                         std::optional<QString> appHint) {
  if (deviceId.isEmpty()) return;
  // The first 80 characters, not bytes (an emoji counts as one).
  const QList<uint> scalars = taskTitle.toUcs4();
  const QString title = QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()),
                                          std::min<qsizetype>(scalars.size(), 80));
  const peer_rpc::RemoteTaskWatchRequest request{localDeviceUUID_, title, std::move(appHint)};
  fireAndForget(deviceId, QStringLiteral("task.watch_start"),
                QString::fromUtf8(support::json::serialize(support::json::toJson(request))), 5);
}

void ZVCoreService::pushLiveActivityUpdateToCaller(const QString& callerDeviceId,
                                                   const peer_rpc::RemoteLiveActivityUpdatePayload& payload) {
  if (callerDeviceId.isEmpty()) return;
  fireAndForget(callerDeviceId, QStringLiteral("live_activity.update"),
                QString::fromUtf8(support::json::serialize(support::json::toJson(payload))), 4);
}

}  // namespace zv::app::bridge
