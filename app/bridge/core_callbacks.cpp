// The 23 slot entries the core calls on its threads. Each copies its texts at once (they are valid only during
// the call), does on the calling thread only what must not wait (the heartbeat close, decoding, audio, the host
// delegate's calls, the outgoing signaling text), and posts the rest to the main thread in the order the core
// raised them.
#include "app/bridge/c_text.hpp"
#include "app/bridge/core_service.hpp"
#include "app/support/json.hpp"

namespace zv::app::bridge {
namespace {

ZVCoreService* serviceOf(void* ctx) { return static_cast<ZVCoreService*>(ctx); }

}  // namespace

void ZVCoreService::onEngineEvent(void* ctx, std::uint8_t connected, const char* text) {
  auto* self = serviceOf(ctx);
  if (!self) return;
  QString line = fromCore(text);
  if (connected == 0 && line == u"ws_heartbeat_timeout") {
    // Dropped here, so that a dead socket goes even while the main thread is busy.
    std::shared_ptr<platform::WebSocketTask> task;
    {
      std::lock_guard lock(self->wsLock_);
      task = std::exchange(self->activeWsTask_, nullptr);
    }
    if (task) task->cancel(platform::WebSocketTask::kCloseAbnormal);
  }
  self->post([self, line = std::move(line), connected] {
    self->tasks_.spawn(self, &ZVCoreService::handleEngineEvent, line, connected != 0);
  });
}

void ZVCoreService::onDeviceListSync(void* ctx, const char* devicesJson) {
  auto* self = serviceOf(ctx);
  if (!self || !devicesJson) return;
  auto list = support::json::decode<std::vector<RemoteDeviceModel>>(QByteArrayView(devicesJson));
  if (!list) return;  // an undecodable list is dropped; the old one stays
  self->post([self, list = std::move(*list)]() mutable { self->applyDeviceList(std::move(list)); });
}

void ZVCoreService::onSignalingRtt(void* ctx, std::int32_t rttMs) {
  auto* self = serviceOf(ctx);
  if (!self) return;
  const auto rtt = static_cast<std::uint32_t>(std::max(rttMs, 0));
  self->post([self, rtt] { self->signaling.signalingRttMs.set(rtt); });
}

void ZVCoreService::onSignalingSend(void* ctx, const char* text) {
  auto* self = serviceOf(ctx);
  if (!self || !text) return;
  self->sendSignalingText(QString::fromUtf8(text));
}

void ZVCoreService::onPeerRequest(void* ctx, const char* senderId, const char* senderName, const char* requestId,
                                  const char* method, const char* payload) {
  auto* self = serviceOf(ctx);
  if (!self) return;
  // The body stays UTF-8 bytes (an upload's is megabytes): one copy out of the core's buffer, shared from here on.
  self->post([self, sender = fromCore(senderId), name = fromCore(senderName, u"Remote"), id = fromCore(requestId),
              m = fromCore(method), body = QByteArray(payload ? payload : "{}")] {
    self->tasks_.spawn(self, &ZVCoreService::handlePeerRequest, sender, name, id, m, body);
  });
}

void ZVCoreService::onPeerRpcResult(void* ctx, const char* /*senderId*/, const char* requestId, std::uint8_t ok,
                                    const char* payload) {
  auto* self = serviceOf(ctx);
  if (!self) return;
  // The reply stays UTF-8 bytes: its JSON is read as it is, without a detour through UTF-16.
  self->post([self, id = fromCore(requestId), ok, body = std::string(payload ? payload : "{}")]() mutable {
    self->resolvePeerRpc(id, ok != 0, std::move(body));
  });
}

void ZVCoreService::onHostSessionStarted(void* ctx, const char* sessionId, const char* callerName, std::uint16_t fps,
                                         std::uint32_t kbps, std::uint8_t isRelay) {
  auto* self = serviceOf(ctx);
  if (!self) return;
  QString id = fromCore(sessionId);
  QString caller = fromCore(callerName, u"Remote");
  // The host controller learns of the session before the views do.
  if (auto d = self->hostDelegate()) d->hostSessionDidStart(id, caller, fps, kbps, isRelay != 0);
  self->post([self, id, caller, fps, kbps, relay = isRelay != 0] { self->hostSessionStarted(id, caller, fps, kbps, relay); });
}

void ZVCoreService::onHostSessionEnded(void* ctx, const char* sessionId, const char* reason) {
  auto* self = serviceOf(ctx);
  if (!self) return;
  QString id = fromCore(sessionId);
  QString why = fromCore(reason);
  if (auto d = self->hostDelegate()) d->hostSessionDidEnd(id, why);
  self->post([self, id, why] { self->hostSessionEnded(id, why); });
}

void ZVCoreService::onHostPointerAbsolute(void* ctx, std::uint16_t x, std::uint16_t y) {
  auto* self = serviceOf(ctx);
  if (!self) return;
  if (auto d = self->hostDelegate()) d->injectAbsolutePointer(x, y);
}

void ZVCoreService::onHostPointerRelative(void* ctx, std::int16_t dx, std::int16_t dy) {
  auto* self = serviceOf(ctx);
  if (!self) return;
  if (auto d = self->hostDelegate()) d->injectRelativePointer(dx, dy);
}

void ZVCoreService::onHostScroll(void* ctx, std::int16_t dx, std::int16_t dy, std::uint8_t precise) {
  auto* self = serviceOf(ctx);
  if (!self) return;
  if (auto d = self->hostDelegate()) d->injectScroll(dx, dy, precise != 0);
}

void ZVCoreService::onHostMouseButton(void* ctx, std::uint8_t button, std::uint8_t down, std::uint8_t hasPosition,
                                      std::uint16_t x, std::uint16_t y, std::uint8_t clickCount) {
  auto* self = serviceOf(ctx);
  if (!self) return;
  if (auto d = self->hostDelegate()) d->injectMouseButton(button, down != 0, hasPosition != 0, x, y, clickCount);
}

void ZVCoreService::onHostKey(void* ctx, std::uint16_t macKeyCode, std::uint16_t usage, std::uint8_t down,
                              std::uint8_t modifiers) {
  auto* self = serviceOf(ctx);
  if (!self) return;
  if (auto d = self->hostDelegate()) d->injectKey(macKeyCode, usage, down != 0, modifiers);
}

void ZVCoreService::onHostText(void* ctx, const char* text) {
  auto* self = serviceOf(ctx);
  if (!self || !text) return;
  if (auto d = self->hostDelegate()) d->injectText(QString::fromUtf8(text));
}

void ZVCoreService::onHostKeyframeRequest(void* ctx) {
  auto* self = serviceOf(ctx);
  if (!self) return;
  if (auto d = self->hostDelegate()) d->requestKeyframe();
}

void ZVCoreService::onHostBitrateUpdate(void* ctx, std::uint32_t kbps, std::uint8_t isRelay) {
  auto* self = serviceOf(ctx);
  if (!self) return;
  // Runs under the core's controller lock: the delegate takes only the encoder's lock and never calls back in.
  if (auto d = self->hostDelegate()) d->updateBitrate(kbps, isRelay != 0);
  self->post([self, kbps, relay = isRelay != 0] {
    self->hostSession.activeHostTargetKbps.set(kbps);
    self->hostSession.activeHostIsRelay.set(relay);
  });
}

void ZVCoreService::onHostPrivacyShield(void* ctx, std::uint8_t enabled) {
  auto* self = serviceOf(ctx);
  if (!self) return;
  if (auto d = self->hostDelegate()) d->setPrivacyShield(enabled != 0);
}

void ZVCoreService::onClientSessionConnected(void* ctx, const char* sessionId, const char* hostName,
                                             std::uint8_t isRelay) {
  auto* self = serviceOf(ctx);
  if (!self) return;
  self->post([self, id = fromCore(sessionId), name = fromCore(hostName, u"Remote Host"), relay = isRelay != 0] {
    self->clientSessionConnected(id, name, relay);
  });
}

void ZVCoreService::onClientSessionDisconnected(void* ctx, const char* sessionId, const char* reason) {
  auto* self = serviceOf(ctx);
  if (!self) return;
  self->post([self, id = fromCore(sessionId), why = fromCore(reason)] { self->clientSessionDisconnected(id, why); });
}

void ZVCoreService::onVideoFrame(void* ctx, const std::uint8_t* data, std::size_t length, std::uint16_t /*width*/,
                                 std::uint16_t /*height*/, std::uint64_t ptsUs, std::uint8_t /*keyframe*/,
                                 std::uint8_t /*fullChroma*/, std::uint8_t /*frameKind*/) {
  auto* self = serviceOf(ctx);
  if (!self || !data || length < 1) return;
  self->env_.decoder->decodeAnnexBFrame(data, length, ptsUs);
}

void ZVCoreService::onAudioSamples(void* ctx, const std::int16_t* pcm, std::size_t lengthBytes,
                                   std::uint64_t /*ptsUs*/, std::uint32_t sampleRate, std::uint8_t channels) {
  auto* self = serviceOf(ctx);
  if (!self || !pcm || lengthBytes < 1) return;
  self->env_.audioPlayer->enqueuePCM16Interleaved(pcm, lengthBytes, sampleRate, channels);
}

void ZVCoreService::onRemoteCursorLock(void* ctx, std::uint8_t locked) {
  auto* self = serviceOf(ctx);
  if (!self) return;
  self->post([self, on = locked != 0] { self->clientSession.remoteCursorLocked.set(on); });
}

void ZVCoreService::onTelemetry(void* ctx, std::uint64_t rttUs, std::uint16_t width, std::uint16_t height,
                                std::uint16_t fps, std::uint32_t kbps, std::uint8_t isRelay,
                                std::uint8_t privacyEnabled, std::uint8_t hasScreenLock, std::uint8_t screenLocked) {
  auto* self = serviceOf(ctx);
  if (!self) return;
  // The core measures the round trip in microseconds; the view shows milliseconds.
  ClientTelemetry t{static_cast<double>(rttUs) / 1000.0, width, height, fps, kbps, isRelay != 0, privacyEnabled != 0};
  self->post([self, t, hasLock = hasScreenLock != 0, locked = screenLocked != 0] {
    self->clientSession.telemetry.set(t);
    if (hasLock && locked != self->clientSession.isRemoteScreenLocked.get())
      self->clientSession.isRemoteScreenLocked.set(locked);
  });
}

}  // namespace zv::app::bridge
