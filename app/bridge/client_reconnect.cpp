// The client's hang-up and the reconnect of a session whose picture stays on screen: the immediate reconnect,
// the buffered reconnect, and the loop that redials the same host up to 12 times (at most 27.5 s an attempt).
#include "app/bridge/c_text.hpp"
#include "app/bridge/core_service.hpp"
#include "app/bridge/service_texts.hpp"
#include "core/node/include/zvcore.h"

namespace zv::app::bridge {
namespace {

using namespace std::chrono_literals;
using Level = ZVDebugLogEntry::Level;
constexpr int kReconnectAttempts = 12;

}  // namespace

void ZVCoreService::disconnectClient() {
  support::cancelAndClear(networkSwitchDebounceTask_);
  support::cancelAndClear(dialTimeoutTask_);
  support::cancelAndClear(seamlessReconnectTask_);
  clientSession.isPerformingSeamlessReconnect = false;
  const bool sessionWasUp =
      clientSession.activeClientSessionId.get().has_value() || clientSession.isRemoteDesktopPresented.get();
  const QString hostId = clientSession.activeClientHostId.get();
  if (ZvNodeHandle h = handle()) zv_node_disconnect_client(h);
  returnClientToIdle();
  if (sessionWasUp && !hostId.isEmpty()) markHostFree(hostId);
  ensureSignalingAlive();
}

void ZVCoreService::returnClientToIdle() {
  resetClientMedia();
  env_.pictures->clearPicture();
  clientSession.latestRemoteWindowState.set(std::nullopt);
  clientSession.isRemoteScreenLocked.set(false);
  clientSession.isRemoteDesktopPresented.set(false);
  clientSession.isSessionBuffering.set(false);
  clientSession.sessionRecoveryFailed.set(false);
  clientSession.sessionBufferingText.set(QString());
  clientSession.activeClientSessionId.set(std::nullopt);
  clientSession.activeClientHostId.set(QString());
  setClientViewOnly(false);
  clientSession.isConnectingRemote.set(false);
  clientSession.remoteCursorLocked.set(false);
  clientSession.activeRouteLabel.set(QString());
}

void ZVCoreService::retrySeamlessSessionReconnect(const QString& reason) {
  if (!clientSession.isRemoteDesktopPresented.get() || clientSession.activeClientHostId.get().isEmpty()) return;
  inbox.appendLog(Level::network, texts::logReconnectNow());
  forceResetSignalingForNetworkSwitch(reason);
  beginBufferedReconnect(texts::reconnecting(), reason);
}

void ZVCoreService::beginBufferedReconnect(const QString& statusText, const QString& reason) {
  if (!clientSession.isRemoteDesktopPresented.get() || clientSession.activeClientHostId.get().isEmpty()) return;
  if (ZvNodeHandle h = handle()) zv_node_abort_client_for_reconnect_with_reason(h, CText(reason));
  resetClientMedia();  // the frame slot keeps its last picture on screen
  clientSession.activeClientSessionId.set(std::nullopt);
  clientSession.remoteCursorLocked.set(false);
  clientSession.activeRouteLabel.set(QString());
  clientSession.sessionRecoveryFailed.set(false);
  clientSession.isSessionBuffering.set(true);
  clientSession.sessionBufferingText.set(statusText);
  startSeamlessReconnect(reason);
}

void ZVCoreService::startSeamlessReconnect(const QString& reason) {
  ZvNodeHandle h = handle();
  if (!h || !clientSession.isRemoteDesktopPresented.get() || clientSession.activeClientHostId.get().isEmpty()) return;
  support::cancelAndClear(dialTimeoutTask_);
  seamlessReconnectTask_.cancel();
  if (clientSession.activeClientSessionId.get()) {
    zv_node_abort_client_for_reconnect_with_reason(h, CText(reason));
    resetClientMedia();
    clientSession.activeClientSessionId.set(std::nullopt);
    clientSession.remoteCursorLocked.set(false);
    clientSession.activeRouteLabel.set(QString());
  }
  clientSession.isPerformingSeamlessReconnect = true;
  clientSession.sessionRecoveryFailed.set(false);
  clientSession.isSessionBuffering.set(true);
  if (clientSession.sessionBufferingText.get().isEmpty())
    clientSession.sessionBufferingText.set(texts::networkWobbleReconnecting());
  seamlessReconnectTask_ =
      tasks_.spawn(this, &ZVCoreService::runSeamlessReconnectLoop, clientSession.activeClientHostId.get(), h, reason);
}

QCoro::Task<> ZVCoreService::runSeamlessReconnectLoop(support::TaskGuard<ZVCoreService> self, QString hostId,
                                                      ZvNodeHandle node, QString reason) {
  if (!self) co_return;
  // `!self`: cancelled, or the service is gone; checked first in every condition.
  const auto shown = [&] { return self && self->clientSession.isRemoteDesktopPresented.get(); };
  // Read also after a cancellation: the session-connected slot cancels this task when the session is back.
  const auto sessionSet = [&] { return self.get() && self->clientSession.activeClientSessionId.get().has_value(); };
  const auto succeed = [&] {
    self->clientSession.isPerformingSeamlessReconnect = false;
    self->clientSession.isSessionBuffering.set(false);
    self->clientSession.sessionRecoveryFailed.set(false);
    self->clientSession.sessionBufferingText.set(QString());
  };
  // The previous attempt's dial was not sent or its handshake went unanswered: signaling is reset first.
  bool previousStale = false;
  for (int attempt = 1; attempt <= kReconnectAttempts; ++attempt) {
    if (!shown() || self->clientSession.activeClientHostId.get().isEmpty()) co_return;
    if (sessionSet()) {
      succeed();
      co_return;
    }
    const QString buffering = self->clientSession.sessionBufferingText.get();
    if (buffering.isEmpty() || (self->signaling.lastNetworkPathSatisfied && buffering.contains(u"中断"))) {
      self->clientSession.sessionBufferingText.set(texts::networkWobbleReconnecting());
    }
    const QString number = QString::number(attempt);
    if (attempt > 1) {
      self->inbox.appendLog(Level::network, texts::logReconnectAttempt(number));
      if (previousStale) {
        self->inbox.appendLog(Level::network, texts::logReconnectStale());
        self->forceResetSignalingForNetworkSwitch(QStringLiteral("reconnect_stale_ws"));
      }
    }
    previousStale = false;
    if (!self->signaling.isSignalingConnected.get()) {
      self->ensureSignalingAlive();
      for (int poll = 0; poll < 22 && shown() && !self->signaling.isSignalingConnected.get(); ++poll) {
        co_await self.sleep(150ms);
      }
    }
    if (!shown()) co_return;

    self->clientSession.dialReceivedSessionReady = false;
    const bool withAudio = !self->env_.audioPlayer->isMuted();
    if (!zv_node_dial_host(node, CText(hostId), self->clientSession.activeSessionFPS,
                           self->clientSession.activeSessionPreset, withAudio ? 1 : 0)) {
      self->forceResetSignalingForNetworkSwitch(QStringLiteral("dial_send_failed"));
      co_await self.sleep(500ms);
      previousStale = true;
    } else {
      for (int poll = 0; poll < 28 && shown() && !sessionSet() && !self->clientSession.dialReceivedSessionReady;
           ++poll) {
        co_await self.sleep(200ms);
      }
      if (sessionSet()) {
        succeed();
        co_return;
      }
      if (!shown()) co_return;
      if (!self->clientSession.dialReceivedSessionReady) {
        self->inbox.appendLog(Level::network, texts::logReconnectHandshakeUnanswered(number));
        co_await self.sleep(400ms);
        previousStale = true;
      } else {
        for (int poll = 0; poll < 90 && shown() && !sessionSet(); ++poll) {
          if (poll == 25) {
            self->inbox.appendLog(Level::network, texts::logReconnectSlow(number));
          }
          co_await self.sleep(200ms);
        }
        if (sessionSet()) {
          succeed();
          co_return;
        }
        if (!shown()) co_return;
        zv_node_abort_client_for_reconnect_with_reason(node, CText(reason));
        co_await self.sleep(600ms);
      }
    }
  }
  // The twelfth attempt failed: the last picture stays, with the failure text, until the user acts.
  if (!shown() || sessionSet()) co_return;
  self->clientSession.isPerformingSeamlessReconnect = false;
  self->clientSession.isSessionBuffering.set(false);
  self->clientSession.sessionRecoveryFailed.set(true);
  self->clientSession.sessionBufferingText.set(texts::reconnectGaveUp());
}

}  // namespace zv::app::bridge
