// The host controller's stream starts and stops (capture queue), the first frame of a new stream and the
// keyframes that follow it.
#include <QtGlobal>

#include "app/host/capture_size.hpp"
#include "app/host/host_controller.hpp"

namespace zv::app::host {

namespace {

constexpr std::uint32_t kAudioSampleRate = 48000;
constexpr std::uint32_t kAudioChannels = 2;

void logStartFailure(const std::string& error) {
  qWarning("[ZVRemote MacHost] Failed starting full-desktop stream: %s", error.c_str());
}

}  // namespace

void HostController::clearSwitching() {
  mediaQueue_.sync([this] { isSwitchingStream_ = false; });
}

void HostController::stopActiveCapture() {
  mediaQueue_.sync([this] { isSwitchingStream_ = true; });
  stream_.reset();
  audioStream_.reset();
  encoder_.reset();
  clearSwitching();
}

void HostController::startCaptureForCurrentTarget() {
  // Windows are followed once the window manager exists; until then the host streams a display.
  if (!sessionActive()) return;
  startFullDesktopStream();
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
    // The watchdog measures a new stream's silence from its start.
    lastLiveFrameUptime_ = parts_.uptime();
    expectedFreshFrameAfterUptime_ = 0;
  });
}

void HostController::startFullDesktopStream() {
  if (!sessionActive()) return;
  mediaQueue_.sync([this] { isSwitchingStream_ = true; });
  stream_.reset();
  audioStream_.reset();
  encoder_.reset();

  auto content = parts_.capture->shareableContent(false);
  if (!content) {
    logStartFailure(content.error());
    return clearSwitching();
  }
  const auto display = captureDisplay(content->displays);
  if (!display) return clearSwitching();
  activeCapturedDisplayID_ = display->displayId;

  const platform::CaptureFilter filter = platform::DisplayFilter{display->displayId, {}};
  const CaptureSize size =
      fullDisplayCaptureSize(display->frame.width, display->frame.height, activeQualityPreset_, activeIsRelay_);
  recordCaptureSize(size.width, size.height);

  const std::uint64_t serial = ++streamSerial_;
  platform::StreamHandlers handlers;
  // The stream's thread only hands over: samples are handled on the media queue.
  handlers.onFrame = [this](const platform::CapturedFrame& frame) {
    mediaQueue_.post([this, frame] { handleCapturedFrame(frame); });
  };
  handlers.onStopped = [this, serial](const std::string& error) { handleStreamStopped(serial, error); };
  auto started = parts_.capture->startStream(filter, {size.width, size.height, activeTargetFPS_}, std::move(handlers));
  if (!started) {
    logStartFailure(started.error());
    return clearSwitching();
  }
  if (!sessionActive()) {
    started->reset();
    return clearSwitching();
  }
  stream_ = std::move(*started);
  startAudioCaptureIfEnabled();
  encoder_.setForceNextKeyframe();
  captureFirstFrame(filter, size.width, size.height);
  scheduleKeyframeFollowUps();
  clearSwitching();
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
  mediaQueue_.post([this, picture = *still, ptsUs, width, height] {
    if (!sessionActive()) return;
    lastLiveFrameUptime_ = parts_.uptime();
    activeWidth_ = static_cast<std::uint16_t>(width);
    activeHeight_ = static_cast<std::uint16_t>(height);
    encoder_.setForceNextKeyframe();
    encoder_.encode(picture, ptsUs, activeTargetFPS_, true);
  });
}

void HostController::scheduleKeyframeFollowUps() {
  for (const auto delay : kKeyframeFollowUps) {
    mediaQueue_.postAfter(delay, [this] {
      if (sessionActive()) encoder_.requestKeyframe();
    });
  }
}

}  // namespace zv::app::host
