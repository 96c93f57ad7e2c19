// The fast path into the core: the host's encoded media and statistics, and the client's input converted to the
// wire units, behind the view-only gate and with the pointer stream's sequence number.
#include <cmath>
#include <limits>

#include "app/bridge/c_text.hpp"
#include "app/bridge/core_service.hpp"
#include "core/node/include/zvcore.h"

namespace zv::app::bridge {
namespace {

// A fraction of the picture as 0..65535; every input lands in range.
std::uint16_t normalised(double v) {
  if (v >= 1.0) return 65535;
  if (!(v > 0.0)) return 0;  // negative, and NaN
  return static_cast<std::uint16_t>(v * 65535.0);
}

// Rounded half away from zero and clamped to 16 bits; none for a value that is not finite (it is dropped).
std::optional<std::int16_t> wireStep(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  const double r = std::round(v);
  return static_cast<std::int16_t>(std::clamp(r, -32768.0, 32767.0));
}

std::uint32_t presetKbps(std::uint8_t preset) {
  switch (preset) {
    case 0:
      return 28000;
    case 2:
      return 5000;
    default:
      return 14000;
  }
}

const std::uint8_t* bytes(const QByteArray& data) { return reinterpret_cast<const std::uint8_t*>(data.constData()); }

}  // namespace

bool ZVCoreService::viewOnlyGateOpen() {
  std::lock_guard lock(wsLock_);
  return !viewOnlyFlag_;
}

std::uint32_t ZVCoreService::nextInputSeq() {
  std::lock_guard lock(wsLock_);
  return ++inputSeq_;  // wraps at 2^32
}

void ZVCoreService::pushHostEncodedVideo(const QByteArray& data, std::uint16_t width, std::uint16_t height,
                                         std::uint64_t ptsUs, bool isKeyframe, bool isChroma444) {
  ZvNodeHandle h = handle();
  if (!h || data.isEmpty()) return;
  zv_host_push_video_frame(h, bytes(data), static_cast<std::size_t>(data.size()), width, height, ptsUs,
                           isKeyframe ? 1 : 0, isChroma444 ? 1 : 0, 1);
}

void ZVCoreService::pushHostAudio(const QByteArray& pcm16Data, std::uint64_t ptsUs, std::uint32_t sampleRate,
                                  std::uint8_t channels) {
  ZvNodeHandle h = handle();
  if (!h || pcm16Data.isEmpty()) return;
  zv_host_push_audio_packet(h, bytes(pcm16Data), static_cast<std::size_t>(pcm16Data.size()), ptsUs, sampleRate,
                            channels);
}

void ZVCoreService::notifyHostStats(std::uint16_t width, std::uint16_t height, std::uint16_t fps,
                                    std::uint32_t targetKbps, bool isRelay, bool privacyEnabled, bool screenLocked) {
  hostScreenLocked_.store(screenLocked);
  ZvNodeHandle h = handle();
  if (!h) return;
  zv_host_notify_stats(h, width, height, fps, targetKbps, isRelay ? 1 : 0, 0, privacyEnabled ? 1 : 0,
                       screenLocked ? 1 : 0);
}

void ZVCoreService::notifyHostCursorLock(bool locked) {
  if (ZvNodeHandle h = handle()) zv_host_notify_cursor_lock(h, locked ? 1 : 0);
}

void ZVCoreService::pushScreenLockStateToCaller(const QString& callerDeviceId, bool locked) {
  hostScreenLocked_.store(locked);
  if (callerDeviceId.isEmpty()) return;
  peer_rpc::RemoteScreenLockStatePayload payload{locked};
  notifyPeer(callerDeviceId, peer_rpc::methods::screenLockState, payload);
}

void ZVCoreService::sendMouseNorm(double x, double y) {
  ZvNodeHandle h = handle();
  if (!h || !viewOnlyGateOpen()) return;
  zv_client_send_mouse_norm(h, nextInputSeq(), normalised(x), normalised(y));
}

void ZVCoreService::sendMouseRelative(double dxPoints, double dyPoints) {
  ZvNodeHandle h = handle();
  if (!h || !viewOnlyGateOpen()) return;
  const auto dx = wireStep(dxPoints * 16.0);
  const auto dy = wireStep(dyPoints * 16.0);
  if (!dx || !dy || (*dx == 0 && *dy == 0)) return;
  zv_client_send_mouse_rel(h, nextInputSeq(), *dx, *dy);
}

void ZVCoreService::sendScroll(double dx, double dy, bool pixelPrecise) {
  ZvNodeHandle h = handle();
  if (!h || !viewOnlyGateOpen()) return;
  const auto sx = wireStep(dx);
  const auto sy = wireStep(dy);
  if (!sx || !sy || (*sx == 0 && *sy == 0)) return;
  zv_client_send_scroll(h, nextInputSeq(), *sx, *sy, pixelPrecise ? 1 : 0);
}

void ZVCoreService::sendMouseButton(std::uint8_t button, bool pressed,
                                    std::optional<std::pair<double, double>> normCoords, std::uint8_t clickCount) {
  ZvNodeHandle h = handle();
  if (!h || !viewOnlyGateOpen()) return;
  const std::uint16_t x = normCoords ? normalised(normCoords->first) : 0;
  const std::uint16_t y = normCoords ? normalised(normCoords->second) : 0;
  zv_client_send_mouse_button(h, button, pressed ? 1 : 0, normCoords ? 1 : 0, x, y, clickCount);
}

void ZVCoreService::sendMacKeyCode(std::uint16_t cgKeyCode, bool pressed, std::uint8_t modifiers) {
  ZvNodeHandle h = handle();
  if (!h || !viewOnlyGateOpen()) return;
  zv_client_send_macos_keycode(h, cgKeyCode, pressed ? 1 : 0, modifiers);
}

void ZVCoreService::sendText(const QString& text) {
  ZvNodeHandle h = handle();
  if (!h || !viewOnlyGateOpen() || text.isEmpty()) return;
  zv_client_send_text(h, CText(text));
}

void ZVCoreService::setAudioMuted(bool muted, bool notifyRemoteHost) {
  env_.audioPlayer->setMuted(muted);
  if (notifyRemoteHost) setRemoteAudioEnabled(!muted);
}

void ZVCoreService::setLiveStreamQuality(std::uint8_t preset) {
  ZvNodeHandle h = handle();
  if (!h) return;
  zv_client_set_stream_config(h, preset, 60, presetKbps(preset));
  // The quality command: record the preset, tell the shown host.
  clientSession.activeSessionPreset = preset;
  const QString host = clientSession.activeClientHostId.get();
  if (host.isEmpty()) return;
  notifyPeer(host, peer_rpc::methods::streamSetQuality, peer_rpc::QualityRequest{preset});
}

void ZVCoreService::setRemotePrivacyScreen(bool enabled) {
  if (ZvNodeHandle h = handle()) zv_client_set_privacy_screen(h, enabled ? 1 : 0);
}

void ZVCoreService::requestKeyframe() {
  if (ZvNodeHandle h = handle()) zv_client_request_keyframe(h);
}

void ZVCoreService::setRemoteAudioEnabled(bool enabled) {
  const QString host = clientSession.activeClientHostId.get();
  if (host.isEmpty()) return;
  notifyPeer(host, peer_rpc::methods::streamSetAudio, peer_rpc::AudioRequest{enabled});
}

}  // namespace zv::app::bridge
