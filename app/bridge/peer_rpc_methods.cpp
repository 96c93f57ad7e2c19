// Every argument of a co_await call below is a named value: g++ 12 destroys temporaries made inside a co_await
// expression twice.
//
// One method a remote tool: each fills its request record and calls through the method's row of the table (its
// name and time-out), which decodes the reply; the notices and stream commands are sent by a task whose outcome
// nobody waits for.
#include <QByteArray>

#include "app/bridge/core_service.hpp"

namespace zv::app::bridge {
namespace {

using Level = ZVDebugLogEntry::Level;
using namespace std::chrono_literals;
namespace methods = peer_rpc::methods;

// Sides below the floor, and sides that are no number, are raised to it.
double floorSide(double side, double floor) { return std::isnan(side) ? floor : std::max(side, floor); }

}  // namespace

void ZVCoreService::fireAndForget(QString targetId, QString method, QByteArray payload, double timeoutSeconds) {
  tasks_.spawn(this, &ZVCoreService::runFireAndForget, std::move(targetId), std::move(method), std::move(payload),
               timeoutSeconds);
}

QCoro::Task<> ZVCoreService::runFireAndForget(support::TaskGuard<ZVCoreService> self, QString targetId, QString method,
                                              QByteArray payload, double timeoutSeconds) {
  co_await self->callPeerRpcRaw(targetId, method, payload, timeoutSeconds);
}

QCoro::Task<> ZVCoreService::refreshSnapshot(QString deviceId, bool force) {
  const std::shared_ptr<bool> alive = alive_;
  const auto started = now_();
  if (!force && directory.deviceSnapshots.get().contains(deviceId)) {
    const auto last = lastSnapshotFetchAt_.find(deviceId);
    if (last != lastSnapshotFetchAt_.end() && started - last->second < 45s) co_return;
  }
  lastSnapshotFetchAt_[deviceId] = started;
  // A reply that is no snapshot keeps the wait before the next try; a call that failed does not.
  const QString method = methods::desktopSnapshot.text();
  const QByteArray payload = support::json::encode(peer_rpc::NoParams{});
  const auto reply = co_await callPeerRpcRaw(deviceId, method, payload, methods::desktopSnapshot.timeoutSeconds);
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
  const peer_rpc::RemoteFSListRequest request{std::move(path)};
  auto reply = co_await callPeerRpc(deviceId, methods::fsList, request);
  co_return reply;
}

QCoro::Task<PeerRpcResult<std::monostate>> ZVCoreService::createRemoteFolder(QString deviceId, QString dirPath,
                                                                             QString folderName) {
  const peer_rpc::RemoteFSMkdirRequest request{dirPath, folderName};
  const auto reply = co_await callPeerRpc(deviceId, methods::fsMkdir, request);
  if (!reply) co_return std::unexpected(reply.error());
  // Spelled as the result type: QCoro would store a bare monostate as "no result".
  co_return PeerRpcResult<std::monostate>{};
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteTerminalResponse>> ZVCoreService::executeRemoteTerminal(
    QString deviceId, QString command, std::optional<QString> cwd) {
  // The command itself may carry secrets: the visible log says only that one ran, and how long it was.
  inbox.appendLog(Level::rpc, QStringLiteral("远程终端执行: 命令 %1 个字符").arg(command.size()));
  const peer_rpc::RemoteTerminalRequest request{command, std::move(cwd)};
  auto reply = co_await callPeerRpc(deviceId, methods::termExec, request);
  co_return reply;
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteDiagInfoResponse>> ZVCoreService::fetchRemoteDiagnostics(QString deviceId) {
  const peer_rpc::NoParams request;
  auto reply = co_await callPeerRpc(deviceId, methods::diagInfo, request);
  co_return reply;
}

QCoro::Task<PeerRpcResult<peer_rpc::RemotePowerResponse>> ZVCoreService::executeRemotePowerAction(
    QString deviceId, ZVQuickToolKind action) {
  inbox.appendLog(Level::warn, QStringLiteral("发送远程电源控制指令: ") + title(action));
  const peer_rpc::RemotePowerRequest request{rawValue(action)};
  auto reply = co_await callPeerRpc(deviceId, methods::powerAction, request);
  co_return reply;
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteDisplayListResponse>> ZVCoreService::listRemoteDisplays(QString deviceId) {
  const peer_rpc::NoParams request;
  auto reply = co_await callPeerRpc(deviceId, methods::displayList, request);
  co_return reply;
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteDisplayListResponse>> ZVCoreService::selectRemoteDisplay(
    QString deviceId, std::optional<std::uint32_t> displayId) {
  const peer_rpc::RemoteDisplaySelectRequest request{displayId};
  auto reply = co_await callPeerRpc(deviceId, methods::displaySelect, request);
  co_return reply;
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteWindowListResponse>> ZVCoreService::listRemoteWindows(
    QString deviceId, bool includeThumbnails) {
  const std::shared_ptr<bool> alive = alive_;
  const peer_rpc::RemoteWindowListRequest request{includeThumbnails};
  auto reply = co_await callPeerRpc(deviceId, methods::windowList, request);
  if (*alive && reply && reply->is_screen_locked && deviceId == clientSession.activeClientHostId.get()) {
    clientSession.isRemoteScreenLocked.set(*reply->is_screen_locked);
  }
  co_return reply;
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteWindowStateResponse>> ZVCoreService::adaptRemoteWindowPortrait(
    QString deviceId, std::optional<std::uint32_t> windowId, std::pair<double, double> viewportSize) {
  const peer_rpc::RemoteWindowAdaptPortraitRequest request{windowId, floorSide(viewportSize.first, 280),
                                                           floorSide(viewportSize.second, 360)};
  auto reply = co_await callPeerRpc(deviceId, methods::windowAdaptPortrait, request);
  co_return reply;
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteWindowStateResponse>> ZVCoreService::focusRemoteWindow(
    QString deviceId, std::uint32_t windowId, bool keepPortraitFit, std::pair<double, double> viewportSize) {
  const peer_rpc::RemoteWindowFocusRequest request{windowId, keepPortraitFit, floorSide(viewportSize.first, 280),
                                                   floorSide(viewportSize.second, 360)};
  auto reply = co_await callPeerRpc(deviceId, methods::windowFocus, request);
  co_return reply;
}

QCoro::Task<PeerRpcResult<peer_rpc::RemoteWindowStateResponse>> ZVCoreService::restoreRemoteDesktopLayout(
    QString deviceId) {
  const peer_rpc::NoParams request;
  auto reply = co_await callPeerRpc(deviceId, methods::windowRestoreDesktop, request);
  co_return reply;
}

void ZVCoreService::startRemoteTaskWatch(const QString& deviceId, const QString& taskTitle,
                                         std::optional<QString> appHint) {
  if (deviceId.isEmpty()) return;
  // The first 80 characters, not bytes (an emoji counts as one).
  const QList<uint> scalars = taskTitle.toUcs4();
  const QString title = QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()),
                                          std::min<qsizetype>(scalars.size(), 80));
  const peer_rpc::RemoteTaskWatchRequest request{localDeviceUUID_, title, std::move(appHint)};
  notifyPeer(deviceId, methods::taskWatchStart, request);
}

void ZVCoreService::pushLiveActivityUpdateToCaller(const QString& callerDeviceId,
                                                   const peer_rpc::RemoteLiveActivityUpdatePayload& payload) {
  if (callerDeviceId.isEmpty()) return;
  notifyPeer(callerDeviceId, methods::liveActivityUpdate, payload);
}

}  // namespace zv::app::bridge
