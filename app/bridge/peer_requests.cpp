// Requests another device sends this one (slot 4): the notices the bridge answers itself, every other request
// handed to the host (whose router checks the remote-control switch and who may call what), the reply through the
// core, and the record of a received file.
#include "app/bridge/c_text.hpp"
#include "app/bridge/core_service.hpp"
#include "app/bridge/user_texts.hpp"
#include "app/peer_rpc/method_table.hpp"
#include "core/node/include/zvcore.h"

namespace zv::app::bridge {
namespace {

using Level = ZVDebugLogEntry::Level;

const QByteArray kOk = QByteArrayLiteral(R"({"ok":true})");
const QByteArray kLockedAnswer = QByteArrayLiteral(R"({"locked":true,"ok":true})");
const QByteArray kUnlockedAnswer = QByteArrayLiteral(R"({"locked":false,"ok":true})");
const QByteArray kNoHostService = QByteArrayLiteral(R"({"error":"当前设备未启用被控主机服务"})");

namespace methods = peer_rpc::methods;

// What the record of a received file needs of an upload request: its name, and whether it ends the file; the
// file's bytes are not copied out.
struct ReceivedFileName {
  QString file_name;
  bool is_final = true;
};
constexpr auto jsonDescriptor(support::json::Tag<ReceivedFileName>) {
  using namespace support::json;
  return record<ReceivedFileName>(field("file_name", &ReceivedFileName::file_name),
                                  defaulted("is_final", &ReceivedFileName::is_final));
}

}  // namespace

QCoro::Task<> ZVCoreService::handlePeerRequest(support::TaskGuard<ZVCoreService> self, QString senderId,
                                               QString senderName, QString requestId, QString method,
                                               QByteArray payload) {
  if (peer_rpc::isNotice(method)) {
    // Answered before anything else, also while remote control is off and also when malformed. The controlling
    // client also asks the lock state as a query: its answer carries this host's state.
    const bool lockQuery = methods::screenLockState.is(method) && self->isHostSessionPeer(senderId);
    self->replyToPeerRequest(senderId, requestId, true,
                             lockQuery ? (self->hostScreenLocked_.load() ? kLockedAnswer : kUnlockedAnswer) : kOk);
    self->applyNotice(senderId, method, payload);
    co_return;
  }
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
  if (methods::settingsVoiceUpdated.is(method)) return;
  // Only the viewed host, or the device that controls this host now, may change what the views show.
  if (!noticeSenderAccepted(senderId)) return;
  if (methods::liveActivityUpdate.is(method)) {
    const auto update = support::json::decode<peer_rpc::RemoteLiveActivityUpdatePayload>(payload);
    if (!update) return;
    clientSession.latestLiveActivityEvent.set(*update);
    inbox.appendLog(Level::info,
              QStringLiteral("远程任务状态同步：[") + update->app_name + QStringLiteral("] ") + update->status_text);
  } else if (methods::windowStateChanged.is(method)) {
    const auto state = support::json::decode<peer_rpc::RemoteWindowStateResponse>(payload);
    if (!state) return;
    clientSession.latestRemoteWindowState.set(*state);
    if (state->is_screen_locked) clientSession.isRemoteScreenLocked.set(*state->is_screen_locked);
  } else if (methods::screenLockState.is(method)) {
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
  const bool chunked = methods::fsUploadChunk.is(method);
  if (!chunked && !methods::fsUpload.is(method)) return;
  const auto saved = support::json::decode<peer_rpc::RemoteFSUploadResponse>(replyJson);
  if (!saved) return;
  const auto request = support::json::decode<ReceivedFileName>(requestJson);
  // A chunked file is recorded once, at its last chunk.
  if (!request || (chunked && !request->is_final)) return;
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
