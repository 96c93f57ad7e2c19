// Status lines of slot 0 (session stages, health, analytics, route, diagnostics, pinned keys, signaling state and
// server errors), the forced sign-out, the device list, the signaling round trip and the outgoing signaling text.
#include "app/bridge/c_text.hpp"
#include "app/bridge/core_service.hpp"
#include "app/bridge/service_texts.hpp"
#include "app/bridge/user_texts.hpp"
#include "core/node/include/zvcore.h"

namespace zv::app::bridge {
namespace {

using Level = ZVDebugLogEntry::Level;

QString after(const QString& text, QStringView prefix) { return text.mid(prefix.size()); }

}  // namespace

QCoro::Task<> ZVCoreService::handleEngineEvent(support::TaskGuard<ZVCoreService> self, QString text, bool connected) {
  static constexpr QStringView kAnalytics = u"rtc_analytics:";
  if (!text.startsWith(kAnalytics)) {
    self->handleStatusLine(text, connected);
    co_return;
  }
  QByteArray payload = after(text, kAnalytics).toUtf8();
  if (!self->signaling.currentNetworkEnv.isEmpty()) {
    if (auto value = support::json::parse(payload); value && value->is_object()) {
      value->get_object()["client_net_env"] = support::json::toJsonString(self->signaling.currentNetworkEnv);
      payload = support::json::serialize(*value);
    }
  }
  if (AccountServices* account = self->accountServices_) {
    const QString kind = QStringLiteral("session");
    co_await account->postAnalyticsEvent(*self, kind, payload);
  }
}

void ZVCoreService::handleStatusLine(const QString& text, bool connected) {
  if (text == u"rtc_stage:session_ready") {
    clientSession.dialReceivedSessionReady = true;
    inbox.appendLog(Level::media, texts::logSessionReady());
  } else if (text == u"rtc_stage:sdp_negotiating") {
    clientSession.dialReceivedSessionReady = true;
    inbox.appendLog(Level::media, texts::logSdpNegotiated());
  } else if (text == u"rtc_health:buffering") {
    if (!clientSession.isRemoteDesktopPresented.get()) return;
    clientSession.isSessionBuffering.set(true);
    clientSession.sessionRecoveryFailed.set(false);
    if (clientSession.sessionBufferingText.get().isEmpty()) clientSession.sessionBufferingText.set(texts::networkWobbleReconnecting());
    ensureSignalingAlive();
  } else if (text == u"rtc_health:recovered") {
    clientSession.isSessionBuffering.set(false);
    clientSession.sessionRecoveryFailed.set(false);
    clientSession.sessionBufferingText.set(QString());
  } else if (text.startsWith(u"rtc_route:")) {
    const QString label = after(text, u"rtc_route:");
    clientSession.activeRouteLabel.set(label);
    if (clientSession.activeClientSessionId.get() && !clientSession.activeClientSessionId.get()->isEmpty()) {
      clientSession.telemetry.update(
          [&](ClientTelemetry& t) { t.isRelay = label.contains(u"TURN") || label.contains(u"中继"); });
    }
    inbox.appendLog(Level::media, texts::logRouteLocked(label));
  } else if (text.startsWith(u"rtc_diag:")) {
    inbox.appendLog(Level::network, texts::logTraversalDiagnosis(after(text, u"rtc_diag:")));
  } else if (text.startsWith(u"p2p_rpc_ready:")) {
    const QString label = after(text, u"p2p_rpc_ready:");
    if (clientSession.activeRouteLabel.get().isEmpty()) clientSession.activeRouteLabel.set(label);
    inbox.appendLog(Level::rpc, texts::logPeerRpcReady(label));
  } else if (text.startsWith(u"peer_key_pinned:")) {
    const QString rest = after(text, u"peer_key_pinned:");
    const auto colon = rest.indexOf(u':');
    if (colon < 0) return;
    const QString deviceId = rest.left(colon).toLower();
    const QString key = rest.mid(colon + 1);
    if (deviceId.isEmpty() || key.isEmpty()) return;
    credentials_.pinPeerKey(deviceId, key);
    inbox.appendLog(Level::info, texts::logPeerKeyPinned(deviceId.left(8)));
  } else {
    signaling.isSignalingConnected.set(connected);
    if (text.startsWith(u"server_error")) {
      handleServerError(text);
      return;
    }
    signaling.statusBanner.set(connected ? texts::statusOnline() : texts::statusConnecting());
    inbox.appendLog(Level::network, connected ? texts::logSignalingConnected() : texts::logSignalingChanged(text));
  }
}

void ZVCoreService::handleServerError(const QString& text) {
  const auto split = text.indexOf(u"): ");
  const QString message = split < 0 ? text : text.mid(split + 3);
  // Only the revocation's own status line: another error's message may quote it.
  if (text == u"server_error(device_revoked)" || text.startsWith(u"server_error(device_revoked): ")) {
    handleForcedDeviceLogout(message);
    return;
  }
  const QString lower = message.toLower();
  if (clientSession.isRemoteDesktopPresented.get()) {
    if (lower.contains(u"disabled") || lower.contains(u"rejected") || lower.contains(u"forbidden") ||
        message.contains(u"关闭")) {
      disconnectClient();
      signaling.lastServerError.set(dialRefusalMessage(message));
      return;
    }
    // Keep the picture and wait for the link.
    clientSession.isSessionBuffering.set(true);
    if (clientSession.sessionBufferingText.get().isEmpty()) clientSession.sessionBufferingText.set(texts::networkWobbleReconnecting());
    inbox.appendLog(Level::network, texts::logSignalingNoticeWhileReconnecting(message));
    if (!clientSession.isPerformingSeamlessReconnect && !clientSession.activeClientSessionId.get() &&
        !clientSession.sessionRecoveryFailed.get()) {
      startSeamlessReconnect(QStringLiteral("network_switch_reconnect"));
    }
    return;
  }
  if (clientSession.isConnectingRemote.get() && clientSession.dialCanAutoRetryOffline && lower.contains(u"offline")) {
    // The host's own signaling is taken to be reconnecting: the dial loop redials, once per dial.
    clientSession.dialCanAutoRetryOffline = false;
    clientSession.dialSawTransientOffline = true;
    inbox.appendLog(Level::network, texts::logHostSignalingReconnecting());
    return;
  }
  support::cancelAndClear(dialTimeoutTask_);
  signaling.lastServerError.set(dialRefusalMessage(message));
  clientSession.isConnectingRemote.set(false);
  inbox.appendLog(Level::warn, texts::logServerNotice(text));
}

void ZVCoreService::handleForcedDeviceLogout(const QString& reason) {
  QString why = reason.trimmed();
  if (why.isEmpty()) why = texts::deviceRemovedSignInAgain();
  support::cancelAndClear(signaling.presenceLoopTask);
  setJwtToken(QString());
  applyDeviceIdentity(hardwareDeviceUUID_, false);
  std::shared_ptr<platform::WebSocketTask> task;
  {
    std::lock_guard lock(wsLock_);
    task = std::exchange(activeWsTask_, nullptr);
  }
  if (task) task->cancel(1000);
  if (ZvNodeHandle h = handle()) zv_node_external_ws_disconnected(h, "device_revoked");
  disconnectClient();
  directory.devices.set({});
  signaling.isSignalingConnected.set(false);
  signIn.authError.set(why);
  signaling.statusBanner.set(texts::statusDeviceOffline());
  inbox.appendLog(Level::warn, texts::logForcedSignOut(why));
}

void ZVCoreService::applyDeviceList(std::vector<RemoteDeviceModel> list) {
  const QString& viewed = clientSession.activeClientHostId.get();
  if ((clientSession.activeClientSessionId.get() || clientSession.isRemoteDesktopPresented.get()) &&
      !viewed.isEmpty()) {
    // The viewed host stays online while its own signaling reconnects.
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.device_id == viewed; });
    if (it != list.end()) it->online = true;
  }
  const auto online = std::count_if(list.begin(), list.end(), [](const auto& d) { return d.online; });
  const auto total = list.size();
  directory.devices.set(std::move(list));
  inbox.appendLog(Level::network, texts::logDeviceListSynced(total, online));
  refreshOnlineHostSnapshots(false);
}

void ZVCoreService::externalWsConnected(const SavedPresenceSpec& spec) {
  if (ZvNodeHandle h = handle()) {
    zv_node_external_ws_connected(h, CText(localDeviceUUID_), CText(spec.deviceName), spec.platformCode, spec.roleCode,
                                  CText(spec.osVersion), spec.screenWidth, spec.screenHeight, 60);
  }
}

void ZVCoreService::externalWsMessage(const QString& frame) {
  if (ZvNodeHandle h = handle()) zv_node_external_ws_on_message(h, CText(frame));
}

void ZVCoreService::externalWsDisconnected(const QString& reason) {
  if (ZvNodeHandle h = handle()) zv_node_external_ws_disconnected(h, CText(reason));
}

void ZVCoreService::sendSignalingText(const QString& text) {
  const auto task = activeWsTask();
  if (!task) return;  // no socket: the message is lost, as the core expects
  std::weak_ptr<platform::WebSocketTask> weakTask = task;
  const std::shared_ptr<bool> alive = alive_;
  // The failure callback runs on the main thread, where alive is only cleared by the destructor.
  task->sendText(text, [this, alive, weakTask] {
    if (!*alive) return;
    if (auto failed = weakTask.lock()) cancelActiveWebSocket(failed);
  });
}

}  // namespace zv::app::bridge
