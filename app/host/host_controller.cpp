// The host controller's state, session start and end, and the host delegate's requests.
#include "app/host/host_controller.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include <boost/json/object.hpp>

#include "app/support/json.hpp"
#include "app/support/uptime.hpp"

namespace zv::app::host {

namespace {

// A session on a relay route runs at 24 to 30 fps and at most 3 Mbit/s; later rate changes allow up to 4 Mbit/s.
constexpr std::uint32_t kRelayStartKbps = 3000;
constexpr std::uint32_t kRelayUpdateKbps = 4000;

std::uint32_t encoderKbps(std::uint32_t kbps) { return std::clamp<std::uint32_t>(kbps, 500, 60000); }

constexpr const char* kNoShieldOnThisDesktop =
    "已拒绝开启防窥黑屏：此桌面不支持防窥黑屏，Wayland 会话不允许本应用遮住显示器画面的同时让远程画面照常显示。";

}  // namespace

std::shared_ptr<HostController> HostController::create(bridge::ZVCoreService* core, HostControllerParts parts) {
  std::shared_ptr<HostController> controller(new HostController(core, std::move(parts)));
  HostController* c = controller.get();
  if (core) {
    // The input queue reads the remote-control switch without the main thread: a copy follows every change.
    c->hostControlAllowed_ = core->preferences.allowHostControl().get();
    core->preferences.allowHostControl().observe(c->observerContext_.get(),
                                                 [c](const bool& allowed) { c->hostControlAllowed_ = allowed; });
  }
  c->startWorkspaceMonitor();
  if (c->parts_.screenLock) {
    std::weak_ptr<HostController> weak = controller;
    c->parts_.screenLock->setOnChange([weak](bool locked) {
      if (auto self = weak.lock()) self->handleScreenLockChange(locked, true);
    });
  }
  // The hand-off touches no controller state: encoded frames go straight to the core.
  controller->encoder_.setOnEncodedFrame([core](const QByteArray& data, std::uint16_t width, std::uint16_t height,
                                                std::uint64_t ptsUs, bool isKeyframe) {
    if (core) core->pushHostEncodedVideo(data, width, height, ptsUs, isKeyframe, false);
  });
  return controller;
}

HostController::HostController(bridge::ZVCoreService* core, HostControllerParts parts)
    : core_(core), parts_(withPlainQueues(std::move(parts))), encoder_(parts_.encoderBackend, parts_.uptime), gate_(core) {
  if (!parts_.uptime) parts_.uptime = support::systemUptime;
  if (!parts_.sleep) parts_.sleep = [](std::chrono::microseconds d) { std::this_thread::sleep_for(d); };
  observerContext_ = std::make_unique<QObject>();
  injector_ = std::make_unique<HostInputInjector>(parts_.input, parts_.uptime, parts_.activity);
  screenLock_ = std::make_unique<HostScreenLock>(parts_.screenLock, parts_.uptime);
  shield_ = std::make_unique<host_tools::PrivacyShieldController>(parts_.shield);
  host_tools::WindowManagerParts windows;
  windows.windows = parts_.windows;
  windows.capture = parts_.capture;
  windows.isScreenLocked = [this] { return screenLocked(); };
  windows.pointer = [input = parts_.input]() -> std::optional<platform::DesktopPoint> {
    return input ? input->pointer() : std::nullopt;
  };
  windows.uptime = parts_.uptime;
  windowManager_ = std::make_unique<host_tools::WindowManager>(std::move(windows));
  focus_ = std::make_unique<HostFocusFollow>(windowQueue_, *windowManager_, parts_.uptime);
  router_ = makeRouter();
  TransitionTimer timer = parts_.transitionTimer;
  if (!timer) {
    timer = [this](std::chrono::milliseconds delay, std::function<void()> check) {
      mediaQueue_.postAfter(delay, std::move(check));
    };
  }
  transitions_ = std::make_unique<CaptureTransitions>(
      parts_.makeQueue, std::move(timer), parts_.transitionTimeLimit,
      [this] { mediaQueue_.post([this] { isSwitchingStream_ = false; }); });
  watchdog_ = std::make_unique<HostWatchdogTimer>(mediaQueue_, [this] { captureWatchdogTick(); }, parts_.runWatchdogTimer);
}

HostController::~HostController() {
  close();
  // The monitor's thread ends before anything it hands over to goes (it hands over to the main thread, weakly).
  parts_.workspace.reset();
}

void HostController::close() {
  if (std::exchange(closed_, true)) return;
  for (const auto& tool : tools_) tool->close();
  if (parts_.screenLock) parts_.screenLock->setOnChange({});
  // Input and stills end first, then a running transition (each may wait on the media queue); then no stream can
  // post any more.
  inputQueue_.close();
  stillQueue_.close();
  lockQueue_.close();
  {
    std::lock_guard lock(sessionLock_);
    stopWindowJobs();
  }
  windowQueue_.close();
  restoreQueue_.close();
  transitions_->close();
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
    s.audioStreamingEnabled = audioStreamingEnabled_;
  }
  s.callerDeviceId = gate_.boundCaller();
  s.qualityPreset = activeQualityPreset_;
  s.fps = activeTargetFPS_;
  s.kbps = activeTargetKbps_;
  s.isRelay = activeIsRelay_;
  s.width = activeWidth_;
  s.height = activeHeight_;
  s.capturedDisplayId = activeCapturedDisplayID_;
  return s;
}

std::uint32_t HostController::streamedWindow() {
  std::uint32_t id = 0;
  mediaQueue_.sync([&] { id = activeSingleWindowID_; });
  return id;
}

void HostController::hostSessionDidStart(const QString& sessionId, const QString& callerName, std::uint16_t fps,
                                         std::uint32_t kbps, bool isRelay) {
  {
    std::lock_guard lock(sessionLock_);
    currentSessionId_ = sessionId;
    gate_.sessionStarted(callerName);
    // Every session starts without sound until the peer asks for it.
    audioStreamingEnabled_ = false;
  }
  // A window left fitted by an earlier session goes back.
  endSingleAppMode(false);
  clearInputTarget();
  if (parts_.workspace) observeFrontmost(parts_.workspace->frontmostPid());
  activeQualityPreset_ = 1;
  activeIsRelay_ = isRelay;
  activeTargetFPS_ = isRelay ? std::clamp<std::uint16_t>(fps, 24, 30) : std::clamp<std::uint16_t>(fps, 30, 120);
  activeTargetKbps_ = isRelay ? std::min(kbps, kRelayStartKbps) : kbps;
  mediaQueue_.post([this] { resetSessionMediaCounters(); });
  {
    std::lock_guard lock(sessionLock_);
    pinnedDisplayID_.reset();
    focus_->clearFailedFollow();
  }
  // A change of route makes the next frame a keyframe of a new compression session.
  encoder_.setRelayMode(isRelay);
  encoder_.setTargetKbps(encoderKbps(activeTargetKbps_));
  encoder_.setForceNextKeyframe();

  if (parts_.autoPrivacyShield && parts_.autoPrivacyShield()) {
    // Once the covers are up, the stream is started again without them.
    setPrivacyShield(true);
  }
  enqueueCaptureTransition([this, sessionId] {
    stopActiveCapture();
    // A session that ended or was replaced meanwhile gets no stream from this start.
    if (currentSessionId() == sessionId) startFullDesktopStream();
  });
  startTelemetryTimer();
}

void HostController::resetSessionMediaCounters() {
  lastPliUptime_ = 0;
  expectedFreshFrameAfterUptime_ = 0;
  watchdog_->resetRecord();
  audioConverter_.resetSilence();
  std::lock_guard lock(recoveryLock_);
  recoveryBackoff_.reset();
}

void HostController::stopWindowJobs() {
  focus_->stopFollow();
  if (viewerFocusTask_) viewerFocusTask_->request_stop();
  viewerFocusTask_.reset();
}

void HostController::hostSessionDidEnd(const QString& sessionId, const QString& reason) {
  bool hadSession = false;
  {
    std::lock_guard lock(sessionLock_);
    // The end of a session that is no longer current changes nothing.
    if (currentSessionId_ && !sessionId.isEmpty() && sessionId != *currentSessionId_) return;
    hadSession = currentSessionId_.has_value();
    currentSessionId_.reset();
    gate_.sessionEnded();
    pinnedDisplayID_.reset();
    focus_->cancelReconcile();
    stopWindowJobs();
  }
  watchdog_->stop();
  taskWatcher_.stop();
  // Every end takes the covers down, also one that found no session running (a shield left up by a switch).
  setPrivacyShield(false);
  endSingleAppMode(false);
  clearInputTarget();
  // No button stays pressed on the host.
  inputQueue_.post([this] { injector_->releaseAllButtons(); });
  // The viewer hanging up, or the local user ending the session, locks the screen when the user asked for it; a
  // lost network never does.
  const bool lockAfter = hadSession && (reason == QLatin1String("client_hangup") || reason == QLatin1String("manual_stop")) &&
                         parts_.autoLockScreenOnDisconnect && parts_.autoLockScreenOnDisconnect();
  if (lockAfter) {
    lockQueue_.post([this] {
      parts_.sleep(kAutoLockDelay);
      lockScreenNow();
    });
  }
  enqueueCaptureTransition([this] { stopActiveCapture(); });
}

void HostController::clearInputTarget() {
  injector_->withState([](HostInputInjector::State& s) {
    s.customTargetBounds.reset();
    s.targetOwnerPID.reset();
  });
}

void HostController::setPrivacyShield(bool enabled) {
  QMetaObject::invokeMethod(observerContext_.get(), [this, enabled] { applyPrivacyShield(enabled); },
                            Qt::QueuedConnection);
}

void HostController::applyPrivacyShield(bool enabled) {
  if (!enabled && !shield_->isShieldEnabled()) return;
  if (enabled && !parts_.shield) {
    // No covers on this desktop (a Wayland compositor lets no client cover the screens and stay out of the
    // capture): the request is refused, not taken on without covers; the stats go on saying the shield is off.
    if (core_) core_->inbox.appendLog(bridge::ZVDebugLogEntry::Level::warn, QString::fromUtf8(kNoShieldOnThisDesktop));
    return;
  }
  if (enabled) {
    shield_->enable([this] { refreshCaptureForShield(); });
  } else {
    shield_->disable();
    refreshCaptureForShield();
  }
}

void HostController::refreshCaptureForShield() {
  if (!sessionActive()) return;
  enqueueCaptureTransition([this] {
    if (streamedWindow() == 0) startFullDesktopStream();
  });
}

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

void HostController::setQualityPreset(std::optional<int> preset) {
  const int p = preset ? std::min(*preset, 2) : 1;
  activeQualityPreset_ = static_cast<std::uint8_t>(p);
  const std::uint32_t base = p == 0 ? 28000 : p == 1 ? 14000 : 5000;
  const std::uint32_t rate = activeIsRelay_ ? kRelayUpdateKbps : base;
  activeTargetKbps_ = rate;
  encoder_.setTargetKbps(rate);
  // The preset changes the capture size, so the stream is rebuilt.
  enqueueCaptureTransition([this] { startTargetWindowElseDisplay(); });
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

HostControllerParts HostController::withPlainQueues(HostControllerParts parts) {
  if (!parts.makeQueue) {
    parts.makeQueue = [](const std::string& name) { return std::make_unique<support::SerialQueue>(name); };
  }
  return parts;
}

HostController::Queues HostController::makeQueues(const QueueFactory& m) {
  return {m("zv-host-media"), m("zv-host-windows"), m("zv-host-restore"),
          m("zv-host-still"), m("zv-host-input"),   m("zv-host-lock")};
}

void HostController::enqueueCaptureTransition(std::function<void()> op) { transitions_->enqueue(std::move(op)); }

std::size_t HostController::stuckTransitions() { return transitions_->stuck(); }

void HostController::syncCapture(const std::function<void()>& fn) { transitions_->sync(fn); }

}  // namespace zv::app::host
