// The main-thread bodies of the session slots: a hosted session's start and end, and the client session's start
// and end, which decides between ending for good and keeping the picture while reconnecting.
#include "app/bridge/c_text.hpp"
#include "app/bridge/core_service.hpp"
#include "app/bridge/service_texts.hpp"
#include "app/bridge/user_texts.hpp"
#include "core/node/include/zvcore.h"

namespace zv::app::bridge {
namespace {

using Level = ZVDebugLogEntry::Level;

constexpr QStringView kHostUserStopped = u"manual_stop";

bool isFatalReason(const QString& reason) {
  const QString lower = reason.toLower();
  for (const char* word : {"disabled", "forbidden", "device_revoked", "device_removed", "e2ee"}) {
    if (lower.contains(QLatin1String(word))) return true;
  }
  return reason.contains(u"端到端安全") || reason.contains(u"安全密钥不匹配") || reason.contains(u"关闭");
}

}  // namespace

void ZVCoreService::hostSessionStarted(const QString& sessionId, const QString& callerName, std::uint16_t fps,
                                       std::uint32_t kbps, bool isRelay) {
  hostSession.activeHostSessionId = sessionId;
  hostSession.activeHostCaller.set(callerName);
  hostSession.activeHostIsRelay.set(isRelay);
  hostSession.activeHostTargetKbps.set(kbps);
  inbox.appendLog(Level::media, texts::logHostStreamStarted(callerName, fps, kbps, isRelay));
  inbox.pushNotification(texts::hostSessionStartedTitle(), texts::hostSessionStartedBody(callerName));
}

void ZVCoreService::hostSessionEnded(const QString& sessionId, const QString& reason) {
  const auto& running = hostSession.activeHostSessionId;
  if (running && !sessionId.isEmpty() && *running != sessionId) return;  // a late end
  const auto caller = hostSession.activeHostCaller.get();
  hostSession.activeHostSessionId.reset();
  hostSession.activeHostCaller.set(std::nullopt);
  inbox.appendLog(Level::media, texts::logHostSessionEnded(reason));
  if (caller && !caller->isEmpty()) {
    inbox.pushNotification(texts::hostSessionEndedTitle(), texts::hostSessionEndedBody(*caller));
  }
}

void ZVCoreService::clientSessionConnected(const QString& sessionId, const QString& hostName, bool isRelay) {
  const bool reconnection = clientSession.isRemoteDesktopPresented.get();
  // Nobody waits for it any more: a reconnect's dial that was on its way when the host said its user stopped the
  // session (the viewer then ended it for good), or a dial left meanwhile. It is hung up, never shown.
  if (!reconnection && !clientSession.isConnectingRemote.get() && !clientSession.isPerformingSeamlessReconnect) {
    if (ZvNodeHandle h = handle()) zv_node_disconnect_client(h);
    inbox.appendLog(Level::media, texts::logUnwantedSessionHungUp(hostName));
    return;
  }
  support::cancelAndClear(dialTimeoutTask_);
  support::cancelAndClear(seamlessReconnectTask_);
  clientSession.isPerformingSeamlessReconnect = false;
  signaling.lastServerError.set(std::nullopt);
  clientSession.isConnectingRemote.set(false);
  clientSession.isSessionBuffering.set(false);
  clientSession.sessionRecoveryFailed.set(false);
  clientSession.sessionBufferingText.set(QString());
  if (!reconnection) {
    clientSession.latestRemoteWindowState.set(std::nullopt);
    env_.audioPlayer->setMuted(true);  // a new session starts with its sound off
  }
  clientSession.isRemoteDesktopPresented.set(true);
  clientSession.activeClientSessionId.set(sessionId);
  clientSession.activeClientHostName.set(hostName);
  clientSession.telemetry.update([&](ClientTelemetry& t) { t.isRelay = isRelay; });
  if (ZvNodeHandle h = handle()) zv_client_request_keyframe(h);
  if (!clientSession.activeClientHostId.get().isEmpty()) {
    struct Query {
      QCoro::Task<> operator()(support::TaskGuard<ZVCoreService> self, QString hostId) const {
        co_await self->queryRemoteScreenLocked(hostId);
      }
    };
    tasks_.spawn(this, Query{}, clientSession.activeClientHostId.get());
  }
  if (reconnection) {
    if (!env_.audioPlayer->isMuted()) setRemoteAudioEnabled(true);
    inbox.appendLog(Level::media, texts::logSessionRestored(hostName));
    emit sessionSeamlesslyReconnected();
  } else {
    inbox.appendLog(Level::media, texts::logSessionConnected(hostName));
  }
}

void ZVCoreService::clientSessionDisconnected(const QString& sessionId, const QString& reason) {
  if (clientSession.activeClientSessionId.get() && !sessionId.isEmpty() &&
      *clientSession.activeClientSessionId.get() != sessionId)
    return;
  bool fatal = isFatalReason(reason);
  // A host whose user stopped the session will not take it back, so the viewer ends instead of reconnecting.
  const bool stoppedByHost = reason == kHostUserStopped;
  const bool final =
      !clientSession.isRemoteDesktopPresented.get() || reason == u"client_hangup" || stoppedByHost || fatal;
  if (final) {
    // A session that never came up ends with its reason shown.
    if (clientSession.isConnectingRemote.get() && !clientSession.activeClientSessionId.get()) fatal = true;
    const QString hostId = clientSession.activeClientHostId.get();
    support::cancelAndClear(dialTimeoutTask_);
    support::cancelAndClear(seamlessReconnectTask_);
    clientSession.isPerformingSeamlessReconnect = false;
    returnClientToIdle();
    if (!hostId.isEmpty() && (reason == u"client_hangup" || reason == u"host_terminated" || stoppedByHost)) {
      markHostFree(hostId);
    }
    if (fatal && !reason.isEmpty() && reason != u"client_hangup")
      signaling.lastServerError.set(disconnectReasonMessage(reason));
    inbox.appendLog(Level::media, texts::logSessionEnded(reason));
    ensureSignalingAlive();
    return;
  }
  // The picture stays on screen while the session comes back.
  support::cancelAndClear(dialTimeoutTask_);
  resetClientMedia();
  clientSession.isConnectingRemote.set(false);
  clientSession.activeClientSessionId.set(std::nullopt);
  clientSession.remoteCursorLocked.set(false);
  clientSession.activeRouteLabel.set(QString());
  inbox.appendLog(Level::warn, texts::logSessionWobble(reason));
  ensureSignalingAlive();
  if (!clientSession.isPerformingSeamlessReconnect && !clientSession.sessionRecoveryFailed.get()) {
    startSeamlessReconnect(QStringLiteral("network_switch_reconnect"));
  }
}

void ZVCoreService::stopHostSession(const QString& reason) {
  if (ZvNodeHandle h = handle()) zv_node_stop_host_session(h, CText(reason));
}

void ZVCoreService::resetClientMedia() {
  env_.decoder->invalidate(true);
  env_.audioPlayer->stop();
}

void ZVCoreService::markHostFree(const QString& hostId) {
  directory.devices.update([&](std::vector<RemoteDeviceModel>& list) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.device_id == hostId; });
    if (it == list.end()) return;
    it->online = true;
    it->busy = false;
  });
}

QCoro::Task<std::optional<bool>> ZVCoreService::queryRemoteScreenLocked(QString deviceId) {
  if (deviceId.isEmpty()) co_return std::nullopt;
  const std::shared_ptr<bool> alive = alive_;
  const peer_rpc::NoParams request;
  const auto state = co_await callPeerRpc(deviceId, peer_rpc::methods::screenLockQuery, request);
  if (!*alive || !state) co_return std::nullopt;
  if (deviceId == clientSession.activeClientHostId.get()) clientSession.isRemoteScreenLocked.set(state->locked);
  co_return state->locked;
}

}  // namespace zv::app::bridge
