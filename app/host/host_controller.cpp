// The host controller's state, session start and end, and the host delegate's requests.
#include "app/host/host_controller.hpp"

#include <algorithm>

#include <boost/json/object.hpp>

#include "app/support/json.hpp"
#include "app/support/uptime.hpp"

namespace zv::app::host {

namespace {

// A session on a relay route runs at 24 to 30 fps and at most 3 Mbit/s; later rate changes allow up to 4 Mbit/s.
constexpr std::uint32_t kRelayStartKbps = 3000;
constexpr std::uint32_t kRelayUpdateKbps = 4000;

std::uint32_t encoderKbps(std::uint32_t kbps) { return std::clamp<std::uint32_t>(kbps, 500, 60000); }

struct QualityReq {
  std::uint8_t preset = 1;
  static std::optional<QualityReq> fromJson(const boost::json::value& v) {
    support::json::ObjectReader r(v);
    QualityReq q{r.required<std::uint8_t>("preset")};
    return r.result(q);
  }
};

struct AudioReq {
  bool enabled = false;
  static std::optional<AudioReq> fromJson(const boost::json::value& v) {
    support::json::ObjectReader r(v);
    AudioReq a{r.required<bool>("enabled")};
    return r.result(a);
  }
};

QString errorReply(const QString& text) {
  boost::json::object o;
  o["error"] = support::json::toJsonString(text);
  return QString::fromUtf8(support::json::serialize(o));
}

}  // namespace

std::shared_ptr<HostController> HostController::create(bridge::ZVCoreService* core, HostControllerParts parts) {
  std::shared_ptr<HostController> controller(new HostController(core, std::move(parts)));
  // The hand-off touches no controller state: encoded frames go straight to the core.
  controller->encoder_.setOnEncodedFrame([core](const QByteArray& data, std::uint16_t width, std::uint16_t height,
                                                std::uint64_t ptsUs, bool isKeyframe) {
    if (core) core->pushHostEncodedVideo(data, width, height, ptsUs, isKeyframe, false);
  });
  return controller;
}

HostController::HostController(bridge::ZVCoreService* core, HostControllerParts parts)
    : core_(core), parts_(std::move(parts)), encoder_(parts_.encoderBackend, parts_.uptime) {
  if (!parts_.uptime) parts_.uptime = support::systemUptime;
}

HostController::~HostController() {
  // A running transition ends first (it may wait on the media queue); then no stream can post any more.
  captureQueue_.close();
  stream_.reset();
  audioStream_.reset();
  mediaQueue_.close();
}

std::optional<QString> HostController::currentSessionId() const {
  std::lock_guard lock(sessionLock_);
  return currentSessionId_;
}

HostController::SessionSnapshot HostController::snapshot() const {
  SessionSnapshot s;
  {
    std::lock_guard lock(sessionLock_);
    s.sessionId = currentSessionId_;
    s.callerDeviceId = activeCallerDeviceId_;
    s.audioStreamingEnabled = audioStreamingEnabled_;
  }
  s.qualityPreset = activeQualityPreset_;
  s.fps = activeTargetFPS_;
  s.kbps = activeTargetKbps_;
  s.isRelay = activeIsRelay_;
  s.width = activeWidth_;
  s.height = activeHeight_;
  s.capturedDisplayId = activeCapturedDisplayID_;
  return s;
}

void HostController::hostSessionDidStart(const QString& sessionId, const QString& /*callerName*/, std::uint16_t fps,
                                         std::uint32_t kbps, bool isRelay) {
  {
    std::lock_guard lock(sessionLock_);
    currentSessionId_ = sessionId;
    activeCallerDeviceId_.reset();
    // Every session starts without sound until the peer asks for it.
    audioStreamingEnabled_ = false;
  }
  activeQualityPreset_ = 1;
  activeIsRelay_ = isRelay;
  activeTargetFPS_ = isRelay ? std::clamp<std::uint16_t>(fps, 24, 30) : std::clamp<std::uint16_t>(fps, 30, 120);
  activeTargetKbps_ = isRelay ? std::min(kbps, kRelayStartKbps) : kbps;
  mediaQueue_.post([this] { resetSessionMediaCounters(); });
  {
    std::lock_guard lock(sessionLock_);
    pinnedDisplayID_.reset();
  }
  // A change of route makes the next frame a keyframe of a new compression session.
  encoder_.setRelayMode(isRelay);
  encoder_.setTargetKbps(encoderKbps(activeTargetKbps_));
  encoder_.setForceNextKeyframe();

  enqueueCaptureTransition([this, sessionId] {
    stopActiveCapture();
    // A session that ended or was replaced meanwhile gets no stream from this start.
    if (currentSessionId() == sessionId) startFullDesktopStream();
  });
}

void HostController::resetSessionMediaCounters() {
  lastPliUptime_ = 0;
  expectedFreshFrameAfterUptime_ = 0;
  audioConverter_.resetSilence();
  std::lock_guard lock(recoveryLock_);
  recoveryBackoff_.reset();
}

void HostController::hostSessionDidEnd(const QString& sessionId, const QString& /*reason*/) {
  {
    std::lock_guard lock(sessionLock_);
    // The end of a session that is no longer current changes nothing.
    if (currentSessionId_ && !sessionId.isEmpty() && sessionId != *currentSessionId_) return;
    currentSessionId_.reset();
    activeCallerDeviceId_.reset();
    pinnedDisplayID_.reset();
  }
  enqueueCaptureTransition([this] { stopActiveCapture(); });
}

// Input injection and the privacy shield need the injector and the shield windows, which this build of the host
// does not have yet: the viewer's input and shield switches are dropped, as they are outside a session.
void HostController::injectAbsolutePointer(std::uint16_t, std::uint16_t) {}
void HostController::injectRelativePointer(std::int16_t, std::int16_t) {}
void HostController::injectScroll(std::int16_t, std::int16_t, bool) {}
void HostController::injectMouseButton(std::uint8_t, bool, bool, std::uint16_t, std::uint16_t, std::uint8_t) {}
void HostController::injectKey(std::uint16_t, std::uint16_t, bool, std::uint8_t) {}
void HostController::injectText(const QString&) {}
void HostController::setPrivacyShield(bool) {}

void HostController::requestKeyframe() {
  mediaQueue_.post([this] {
    // One keyframe a 0.18 s (0.45 s on a relay route) at most: a burst of requests from the viewer makes one.
    const double now = parts_.uptime();
    const double limit = activeIsRelay_ ? 0.45 : 0.18;
    if (lastPliUptime_ > 0 && now - lastPliUptime_ < limit) return;
    lastPliUptime_ = now;
    encoder_.requestKeyframe();
  });
}

void HostController::updateBitrate(std::uint32_t kbps, bool isRelay) {
  if (isRelay != activeIsRelay_) {
    activeIsRelay_ = isRelay;
    const bool changed = encoder_.isRelayMode() != isRelay;
    encoder_.setRelayMode(isRelay);
    if (changed) encoder_.setForceNextKeyframe();
  }
  const std::uint32_t rate = activeIsRelay_ ? std::min(kbps, kRelayUpdateKbps) : kbps;
  activeTargetKbps_ = rate;
  encoder_.setTargetKbps(encoderKbps(rate));
}

bool HostController::isHostControlAllowed() const {
  return core_ && core_->allowHostControl().get();
}

QCoro::Task<HostController::HostRpcReply> HostController::handleHostRpc(QString callerDeviceId, QString /*callerName*/,
                                                                        QString method, QString paramsJson) {
  if (!isHostControlAllowed()) {
    co_return HostRpcReply{false, errorReply(QStringLiteral("对方电脑当前已关闭「允许远控」开关"))};
  }
  if (!callerDeviceId.isEmpty()) {
    std::lock_guard lock(sessionLock_);
    if (currentSessionId_) activeCallerDeviceId_ = callerDeviceId;
  }
  const QByteArray params = paramsJson.toUtf8();
  const QString ok = QStringLiteral("{\"ok\":true}");
  if (method == QLatin1String("stream.set_quality")) {
    const auto req = support::json::decode<QualityReq>(params);
    setQualityPreset(req ? std::optional<int>(req->preset) : std::nullopt);
    co_return HostRpcReply{true, ok};
  }
  if (method == QLatin1String("stream.set_audio")) {
    const auto req = support::json::decode<AudioReq>(params);
    setAudioStreamingEnabled(req && req->enabled);
    co_return HostRpcReply{true, ok};
  }
  if (method == QLatin1String("task.watch_start")) co_return HostRpcReply{true, QStringLiteral("{\"status\":\"disabled\"}")};
  co_return HostRpcReply{false, errorReply(QStringLiteral("未知远程工具指令: ") + method)};
}

void HostController::setQualityPreset(std::optional<int> preset) {
  const int p = preset ? std::min(*preset, 2) : 1;
  activeQualityPreset_ = static_cast<std::uint8_t>(p);
  const std::uint32_t base = p == 0 ? 28000 : p == 1 ? 14000 : 5000;
  const std::uint32_t rate = activeIsRelay_ ? kRelayUpdateKbps : base;
  activeTargetKbps_ = rate;
  encoder_.setTargetKbps(rate);
  // The preset changes the capture size, so the stream is rebuilt.
  enqueueCaptureTransition([this] { startCaptureForCurrentTarget(); });
}

void HostController::setAudioStreamingEnabled(bool enabled) {
  {
    std::lock_guard lock(sessionLock_);
    if (audioStreamingEnabled_ == enabled) return;
    audioStreamingEnabled_ = enabled;
  }
  mediaQueue_.post([this] { audioConverter_.resetSilence(); });
  // The new stream captures sound or not.
  enqueueCaptureTransition([this] { startCaptureForCurrentTarget(); });
}

void HostController::enqueueCaptureTransition(std::function<void()> op) { captureQueue_.post(std::move(op)); }

}  // namespace zv::app::host
