// The client's dial: connectToDevice resets the session state and starts the dial task, which makes sure
// signaling is up, dials, and redials on a fixed schedule of waits until the session comes up, the server
// refuses, or the schedule runs out (at most four dials and 39.45 s after the first one sent).
//
// Every wait is a loop of polls: a poll checks its stop conditions first and sleeps only when none holds.
#include "app/bridge/c_text.hpp"
#include "app/bridge/core_service.hpp"
#include "app/bridge/service_texts.hpp"
#include "core/node/include/zvcore.h"

namespace zv::app::bridge {
namespace {

using namespace std::chrono_literals;
using Level = ZVDebugLogEntry::Level;

}  // namespace

void ZVCoreService::connectToDevice(const RemoteDeviceModel& device, std::uint8_t preset, std::uint16_t fps,
                                    bool viewOnly) {
  ZvNodeHandle h = handle();
  if (!h) return;
  dialTimeoutTask_.cancel();
  support::cancelAndClear(seamlessReconnectTask_);
  clientSession.isPerformingSeamlessReconnect = false;
  if (clientSession.activeClientSessionId.get() || clientSession.isConnectingRemote.get()) zv_node_disconnect_client(h);
  clientSession.activeSessionPreset = preset;
  clientSession.activeSessionFPS = fps;
  setClientViewOnly(viewOnly);
  clientSession.isConnectingRemote.set(true);
  clientSession.isSessionBuffering.set(false);
  clientSession.sessionRecoveryFailed.set(false);
  clientSession.sessionBufferingText.set(QString());
  clientSession.dialReceivedSessionReady = false;
  clientSession.dialCanAutoRetryOffline = true;
  clientSession.dialSawTransientOffline = false;
  signaling.lastServerError.set(std::nullopt);
  clientSession.autoDisconnectNotice.set(std::nullopt);
  clientSession.isRemoteScreenLocked.set(false);
  clientSession.activeClientHostId.set(device.device_id);
  clientSession.activeClientHostName.set(displayTitle(device));
  inbox.appendLog(Level::media, texts::logDialStarted(viewOnly, device.device_name));
  dialTimeoutTask_ = tasks_.spawn(this, &ZVCoreService::runDialLoop, device.device_id, h, fps, preset,
                                 device.device_name);
}

bool ZVCoreService::requestDial(const QString& targetId, ZvNodeHandle node, std::uint16_t fps, std::uint8_t preset) {
  return zv_node_dial_host(node, CText(targetId), fps, preset, 0) != 0;
}

QCoro::Task<> ZVCoreService::runDialLoop(support::TaskGuard<ZVCoreService> self, QString targetId, ZvNodeHandle node,
                                         std::uint16_t fps, std::uint8_t preset, QString hostName) {
  if (!self) co_return;
  // `!self`: cancelled, or the service is gone; checked first in every condition.
  const auto signaling = [&] { return !self || self->signaling.isSignalingConnected.get(); };
  const auto over = [&] {
    return !self || self->clientSession.activeClientSessionId.get() || !self->clientSession.isConnectingRemote.get();
  };

  if (!signaling()) {
    self->ensureSignalingAlive();
    for (int poll = 0; poll < 22 && !signaling(); ++poll) co_await self.sleep(180ms);
  }
  if (!self) co_return;
  if (!self->requestDial(targetId, node, fps, preset)) {
    self->ensureSignalingAlive();
    for (int poll = 0; poll < 15 && !signaling(); ++poll) co_await self.sleep(180ms);
    if (!self) co_return;
    if (!self->requestDial(targetId, node, fps, preset)) {
      self->clientSession.isConnectingRemote.set(false);
      self->signaling.lastServerError.set(texts::dialNotSent());
      co_return;
    }
  }

  // Handshake wait; a transient "offline" from the server cuts it to one longer sleep.
  for (int poll = 0; poll < 22 && !over() && !self->clientSession.dialReceivedSessionReady; ++poll) {
    if (self->clientSession.dialSawTransientOffline) {
      co_await self.sleep(900ms);
      break;
    }
    co_await self.sleep(200ms);
  }
  if (over()) co_return;

  if (!self->clientSession.dialReceivedSessionReady) {
    self->clientSession.dialCanAutoRetryOffline = false;
    self->inbox.appendLog(Level::network, texts::logHandshakeUnanswered());
    self->ensureSignalingAlive();
    for (int poll = 0; poll < 12 && !signaling() && !self->clientSession.dialReceivedSessionReady; ++poll) {
      co_await self.sleep(150ms);
    }
    if (over()) co_return;
    if (!self->clientSession.dialReceivedSessionReady) self->requestDial(targetId, node, fps, preset);
  }

  for (int poll = 0; poll < 75 && !over(); ++poll) co_await self.sleep(200ms);
  if (over()) co_return;

  // The relay redial: the route is the core's choice, the dial is the same.
  self->inbox.appendLog(Level::network, texts::logRelayRedial());
  self->clientSession.dialReceivedSessionReady = false;
  self->ensureSignalingAlive();
  co_await self.sleep(250ms);
  if (over()) co_return;
  self->requestDial(targetId, node, fps, preset);
  for (int poll = 0; poll < 90 && !over(); ++poll) co_await self.sleep(200ms);
  if (over()) co_return;

  // Time-out. The hang-up cancels this task; what follows does not wait, so it still runs.
  ZVCoreService* service = self.get();
  const bool answered = service->clientSession.dialReceivedSessionReady;
  const QString text = texts::dialTimedOut(hostName, answered);
  service->disconnectClient();
  service->signaling.lastServerError.set(text);
  service->inbox.appendLog(Level::warn, texts::logDialTimedOut(hostName, answered));
  service->ensureSignalingAlive();
}

}  // namespace zv::app::bridge
