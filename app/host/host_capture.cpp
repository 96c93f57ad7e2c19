// The host controller's stream starts and stops (capture queue), the first frame of a new stream and the
// keyframes that follow it.
#include <algorithm>
#include <cstdlib>

#include <QtGlobal>

#include "app/host/capture_size.hpp"
#include "app/host/host_controller.hpp"

namespace zv::app::host {

namespace {

constexpr std::uint32_t kAudioSampleRate = 48000;
constexpr std::uint32_t kAudioChannels = 2;

constexpr const char* kDisplayStreamFailure = "[ZVRemote MacHost] Failed starting full-desktop stream: ";
constexpr const char* kWindowStreamFailure = "[ZVRemote MacHost] Failed starting single-window stream: ";

void logStartFailure(const char* prefix, const std::string& error) { qWarning("%s%s", prefix, error.c_str()); }

}  // namespace

void HostController::clearSwitching() {
  mediaQueue_.sync([this] { isSwitchingStream_ = false; });
}

void HostController::beginSwitch(std::uint32_t windowId, platform::CaptureRect windowFrame) {
  mediaQueue_.sync([&] {
    isSwitchingStream_ = true;
    activeSingleWindowID_ = windowId;
    activeSingleWindowPointSize_ = windowFrame;
  });
  stream_.reset();
  streamRunning_ = false;
  audioStream_.reset();
  // The next encoded frame starts a new compression session with a keyframe.
  encoder_.reset();
}

void HostController::stopActiveCapture() {
  beginSwitch(0);
  clearSwitching();
}

void HostController::startCaptureForCurrentTarget() {
  if (!sessionActive()) return;
  if (screenLocked()) {
    // The peer sees the lock screen at once, also in single-app mode.
    startFullDesktopStream();
    captureFallbackFrame(true);
    return;
  }
  startTargetWindowElseDisplay();
}

std::optional<platform::CaptureWindow> HostController::targetCaptureWindow() {
  const auto target = windowManager_->withState([](auto& s) { return s.activeTarget; });
  if (!target) return std::nullopt;
  const auto content = parts_.capture->shareableContent(true);
  if (!content) return std::nullopt;
  for (const auto& w : content->windows)
    if (w.windowId == target->windowID) return w;
  return std::nullopt;
}

void HostController::startTargetWindowElseDisplay() {
  if (const auto window = targetCaptureWindow()) return startSingleWindowStream(*window);
  startFullDesktopStream();
}

void HostController::restartTargetWindow() {
  // A target that is not shown now keeps the stream as it is.
  if (screenLocked()) return;
  if (const auto window = targetCaptureWindow()) startSingleWindowStream(*window);
}

std::optional<platform::CaptureDisplay> HostController::captureDisplay(
    const std::vector<platform::CaptureDisplay>& displays) {
  std::optional<std::uint32_t> pin;
  {
    std::lock_guard lock(sessionLock_);
    pin = pinnedDisplayID_;
  }
  if (pin && *pin != 0) {
    for (const auto& d : displays) {
      if (d.displayId == *pin) return d;
    }
    // The pinned display went away: the pin is dropped unless a newer one replaced it.
    std::lock_guard lock(sessionLock_);
    if (pinnedDisplayID_ == pin) pinnedDisplayID_.reset();
  }
  // Else the display of the frontmost application.
  const std::int32_t frontmost = windowManager_->withState([](auto& s) { return s.observedFrontmostPID; });
  if (const auto preferred = preferredDisplayID(frontmost)) {
    for (const auto& d : displays) {
      if (d.displayId == *preferred) return d;
    }
  }
  for (const auto& d : displays) {
    if (d.primary) return d;
  }
  if (displays.empty()) return std::nullopt;
  return displays.front();
}

void HostController::recordCaptureSize(std::uint16_t width, std::uint16_t height) {
  mediaQueue_.sync([&] {
    activeWidth_ = width;
    activeHeight_ = height;
  });
}

void HostController::startFullDesktopStream() {
  // A transition that outlived its time limit starts nothing once it gets here.
  if (!sessionActive() || !onCurrentCaptureQueue()) return;
  clearInputTarget();
  beginSwitch(0);
  auto content = parts_.capture->shareableContent(false);
  if (!content) {
    logStartFailure(kDisplayStreamFailure, content.error());
    return clearSwitching();
  }
  rememberMainDisplay(content->displays);
  const auto display = captureDisplay(content->displays);
  if (!display) return clearSwitching();
  activeCapturedDisplayID_ = display->displayId;
  const auto main = std::find_if(content->displays.begin(), content->displays.end(), [](auto& d) { return d.primary; });
  injector_->updateDisplays(display->frame, main != content->displays.end() ? main->frame : display->frame);
  const CaptureSize size =
      fullDisplayCaptureSize(display->frame.width, display->frame.height, activeQualityPreset_, activeIsRelay_);
  runNewStream(platform::DisplayFilter{display->displayId, shield_->activeShieldWindowNumbers()}, size,
               kDisplayStreamFailure);
}

void HostController::startSingleWindowStream(const platform::CaptureWindow& window) {
  if (!sessionActive() || !onCurrentCaptureQueue()) return;
  // Pointer positions map into the window; the stored cursor moves into it when it is outside.
  std::optional<std::int32_t> owner;
  if (window.pid > 0) {
    owner = window.pid;
  } else if (const auto target = windowManager_->withState([](auto& s) { return s.activeTarget; })) {
    owner = target->pid;
  }
  injector_->setTargetWindow(window.frame, owner);
  beginSwitch(window.windowId, window.frame);
  const CaptureSize size = singleWindowCaptureSize(window.frame.width, window.frame.height, activeQualityPreset_);
  if (runNewStream(platform::WindowFilter{window.windowId}, size, kWindowStreamFailure)) {
    scheduleSingleWindowSettleCheck(window.windowId, window.frame.width, window.frame.height);
  }
}

bool HostController::runNewStream(const platform::CaptureFilter& filter, CaptureSize size, const char* failure) {
  recordCaptureSize(size.width, size.height);
  const std::uint64_t serial = ++streamSerial_;
  platform::StreamHandlers handlers;
  // The stream's thread only hands over: samples are handled on the media queue.
  handlers.onFrame = [this](const platform::CapturedFrame& frame) { handleCapturedFrame(frame); };
  handlers.onStopped = [this, serial](const std::string& error) { handleStreamStopped(serial, error); };
  auto started = parts_.capture->startStream(filter, {size.width, size.height, activeTargetFPS_}, std::move(handlers));
  if (!started) {
    logStartFailure(failure, started.error());
    clearSwitching();
    return false;
  }
  if (!sessionActive() || !onCurrentCaptureQueue()) {
    // The session ended while the stream started, or the start took so long that later transitions went on.
    started->reset();
    clearSwitching();
    return false;
  }
  stream_ = std::move(*started);
  streamRunning_ = true;
  mediaQueue_.sync([&] {
    // The watchdog measures a new stream's silence from its start (a failed start leaves the stream stale).
    lastLiveFrameUptime_ = parts_.uptime();
    expectedFreshFrameAfterUptime_ = 0;
  });
  startAudioCaptureIfEnabled();
  encoder_.setForceNextKeyframe();
  captureFirstFrame(filter, size.width, size.height);
  scheduleKeyframeFollowUps();
  clearSwitching();
  return true;
}

void HostController::scheduleSingleWindowSettleCheck(std::uint32_t windowId, int width, int height) {
  // A window often still moves into its size when its stream starts: once it has settled, a window whose size
  // changed by more than 8 pixels gets a stream of its new size.
  mediaQueue_.postAfter(kWindowSettleDelay, [this, windowId, width, height] {
    if (!sessionActive() || activeSingleWindowID_ != windowId) return;
    enqueueCaptureTransition([this, windowId, width, height] {
      bool current = false;
      mediaQueue_.sync([&] { current = activeSingleWindowID_ == windowId; });
      if (!sessionActive() || !current) return;
      const auto content = parts_.capture->shareableContent(true);
      if (!content) return;
      for (const auto& w : content->windows) {
        if (w.windowId != windowId) continue;
        if (std::abs(w.frame.width - width) > kWindowSettleSlack ||
            std::abs(w.frame.height - height) > kWindowSettleSlack) {
          startSingleWindowStream(w);
        }
        return;
      }
    });
  });
}

void HostController::startAudioCaptureIfEnabled() {
  {
    std::lock_guard lock(sessionLock_);
    if (!audioStreamingEnabled_ || !parts_.audioCapture) return;
  }
  auto audio = parts_.audioCapture->start(kAudioSampleRate, kAudioChannels, [this](const platform::AudioSampleBuffer& b) {
    mediaQueue_.post([this, b] { handleCapturedAudio(b); });
  });
  if (!audio) {
    // The picture goes on without sound.
    qWarning("[ZVRemote MacHost] Failed starting system audio capture: %s", audio.error().c_str());
    return;
  }
  audioStream_ = std::move(*audio);
}

void HostController::captureFirstFrame(const platform::CaptureFilter& filter, int width, int height) {
  // A still right after the start, so that the peer gets a picture even when the screen does not change.
  auto still = parts_.capture->captureStill(filter, width, height);
  if (!still || !*still) return;
  const auto ptsUs = static_cast<std::uint64_t>(parts_.uptime() * 1'000'000.0);
  queueForEncoder({PendingPicture::Kind::firstFrame, *still, ptsUs});
}

void HostController::scheduleKeyframeFollowUps() {
  for (const auto delay : kKeyframeFollowUps) {
    mediaQueue_.postAfter(delay, [this] {
      if (sessionActive()) encoder_.requestKeyframe();
    });
  }
}

}  // namespace zv::app::host
