// Requests another device sends this one (slot 4): the four notices the bridge answers itself, the remote-control
// switch in front of the host (who may call what is the host's own gate), the reply through the core, and the
// record of a received file.
#include "app/bridge/c_text.hpp"
#include "app/bridge/core_service.hpp"
#include "app/bridge/user_texts.hpp"
#include "core/node/include/zvcore.h"

namespace zv::app::bridge {
namespace {

using Level = ZVDebugLogEntry::Level;

const QByteArray kOk = QByteArrayLiteral(R"({"ok":true})");
const QByteArray kLockedAnswer = QByteArrayLiteral(R"({"locked":true,"ok":true})");
const QByteArray kUnlockedAnswer = QByteArrayLiteral(R"({"locked":false,"ok":true})");
const QByteArray kHostControlOff = QByteArrayLiteral(R"({"error":"对方电脑当前已关闭「允许远控」开关"})");
const QByteArray kNoHostService = QByteArrayLiteral(R"({"error":"当前设备未启用被控主机服务"})");

bool isNotice(const QString& method) {
  return method == u"settings.voice_updated" || method == u"live_activity.update" ||
         method == u"window.state_changed" || method == u"screen.lock_state";
}

// What the record of a received file needs of an upload request: its name, and whether it ends the file; the
// file's bytes are not copied out.
struct ReceivedFileName {
  QString file_name;
  bool is_final = true;
  static std::optional<ReceivedFileName> fromJson(const boost::json::value& v) {
    support::json::ObjectReader r(v);
    ReceivedFileName d{r.required<QString>("file_name"), r.optional<bool>("is_final").value_or(true)};
    return r.result(std::move(d));
  }
};

}  // namespace

QCoro::Task<> ZVCoreService::handlePeerRequest(support::TaskGuard<ZVCoreService> self, QString senderId,
                                               QString senderName, QString requestId, QString method,
                                               QByteArray payload) {
  if (isNotice(method)) {
    // Answered before anything else, also while remote control is off and also when malformed. The controlling
    // client also asks "screen.lock_state" as a query: its answer carries this host's state.
    const bool lockQuery = method == u"screen.lock_state" && self->isHostSessionPeer(senderId);
    self->replyToPeerRequest(senderId, requestId, true,
                             lockQuery ? (self->hostScreenLocked_.load() ? kLockedAnswer : kUnlockedAnswer) : kOk);
    self->applyNotice(senderId, method, payload);
    co_return;
  }
  if (!self->preferences.allowHostControl().get()) {
    self->inbox.appendLog(Level::warn, QStringLiteral("已拦截来自「") + senderName + QStringLiteral("」的远控请求 (") + method +
                                     QStringLiteral(")：本机已关闭允许远控"));
    self->replyToPeerRequest(senderId, requestId, false, kHostControlOff);
    co_return;
  }
  self->inbox.appendLog(Level::rpc, QStringLiteral("收到来自「") + senderName + QStringLiteral("」的工具请求: ") + method);
  const auto delegate = self->hostDelegate();
  if (!delegate) {
    self->replyToPeerRequest(senderId, requestId, false, kNoHostService);
    co_return;
  }
  const auto reply = co_await delegate->handleHostRpc(senderId, senderName, method, payload);
  if (!self) co_return;
  self->replyToPeerRequest(senderId, requestId, reply.ok, reply.json);
  if (reply.ok) self->recordReceivedFile(method, senderName, payload, reply.json);
}

bool ZVCoreService::isHostSessionPeer(const QString& senderId) const {
  ZvNodeHandle h = handle();
  return h && zv_node_is_host_session_peer(h, CText(senderId)) != 0;
}

bool ZVCoreService::noticeSenderAccepted(const QString& senderId) const {
  const QString& viewed = clientSession.activeClientHostId.get();
  if (!viewed.isEmpty() && viewed.compare(senderId, Qt::CaseInsensitive) == 0) return true;
  return isHostSessionPeer(senderId);
}

void ZVCoreService::applyNotice(const QString& senderId, const QString& method, const QByteArray& payload) {
  if (method == u"settings.voice_updated") return;
  // Only the viewed host, or the device that controls this host now, may change what the views show.
  if (!noticeSenderAccepted(senderId)) return;
  if (method == u"live_activity.update") {
    const auto update = support::json::decode<peer_rpc::RemoteLiveActivityUpdatePayload>(payload);
    if (!update) return;
    clientSession.latestLiveActivityEvent.set(*update);
    inbox.appendLog(Level::info,
              QStringLiteral("远程任务状态同步：[") + update->app_name + QStringLiteral("] ") + update->status_text);
  } else if (method == u"window.state_changed") {
    const auto state = support::json::decode<peer_rpc::RemoteWindowStateResponse>(payload);
    if (!state) return;
    clientSession.latestRemoteWindowState.set(*state);
    if (state->is_screen_locked) clientSession.isRemoteScreenLocked.set(*state->is_screen_locked);
  } else if (method == u"screen.lock_state") {
    const auto state = support::json::decode<peer_rpc::RemoteScreenLockStatePayload>(payload);
    if (!state) return;
    clientSession.isRemoteScreenLocked.set(state->locked);
  }
}

void ZVCoreService::replyToPeerRequest(const QString& targetId, const QString& requestId, bool ok,
                                       const QByteArray& json) {
  if (ZvNodeHandle h = handle()) zv_node_reply_peer_rpc(h, CText(targetId), CText(requestId), ok ? 1 : 0, CText(json));
}

void ZVCoreService::recordReceivedFile(const QString& method, const QString& senderName, const QByteArray& requestJson,
                                       const QByteArray& replyJson) {
  if (method != u"fs.upload" && method != u"fs.upload_chunk") return;
  const auto saved = support::json::decode<peer_rpc::RemoteFSUploadResponse>(replyJson);
  if (!saved) return;
  const auto request = support::json::decode<ReceivedFileName>(requestJson);
  // A chunked file is recorded once, at its last chunk.
  if (!request || (method == u"fs.upload_chunk" && !request->is_final)) return;
  const QString fileName = request->file_name;
  const QString size = fileSizeText(saved->size_bytes);
  inbox.transferRecords.update([&](std::vector<ZVTransferRecord>& records) {
    records.insert(records.begin(), ZVTransferRecord{QUuid::createUuid(), QDateTime::currentDateTime(), fileName,
                                                     senderName, false, saved->size_bytes, saved->saved_path});
  });
  inbox.pushNotification(QStringLiteral("收到远程文件"), QStringLiteral("来自「") + senderName + QStringLiteral("」的 ") +
                                                     fileName + QStringLiteral("（") + size + QStringLiteral("）已保存"));
}

}  // namespace zv::app::bridge
