// Stills when the live stream is silent: on a still desktop, on the lock screen, after input on a locked screen.
// A still of what the session shows is encoded as a keyframe, so that the peer gets a complete, current picture;
// it does not count as a live frame.
#include "app/host/capture_size.hpp"
#include "app/host/host_controller.hpp"

namespace zv::app::host {
namespace {

constexpr double kStaleForStill = 0.4;
constexpr double kStaleAfterInput = 0.05;

}  // namespace

bool HostController::beginFallbackCapture(bool force) {
  if (isCapturingFallbackFrame_ || isSwitchingStream_) return false;
  if (!force && parts_.uptime() - lastLiveFrameUptime_ < kStaleForStill) return false;
  isCapturingFallbackFrame_ = true;
  return true;
}

void HostController::startFallbackCapture(bool force) {
  stillQueue_.post([this, force] { captureFallbackFrame(force); });
}

void HostController::requestFallbackFrameIfStale() {
  // A stream that answered the input within 50 ms needs no still.
  if (!sessionActive() || parts_.uptime() - lastLiveFrameUptime_ <= kStaleAfterInput) return;
  startFallbackCapture(true);
}

void HostController::captureFallbackFrame(bool force) {
  if (!sessionActive()) return;
  bool admitted = false;
  std::uint32_t windowId = 0;
  platform::CaptureRect windowFrame;
  mediaQueue_.sync([&] {
    admitted = beginFallbackCapture(force);
    windowId = activeSingleWindowID_;
    windowFrame = activeSingleWindowPointSize_;
  });
  if (!admitted) return;
  // Every way out clears the mark, after the encode below is queued when there is one.
  struct End {
    HostController* c;
    ~End() {
      c->mediaQueue_.post([c = c] { c->isCapturingFallbackFrame_ = false; });
    }
  } end{this};
  // The still shows what the stream shows: its window, or the display a display stream would take.
  platform::CaptureFilter filter = platform::WindowFilter{windowId};
  CaptureSize size = singleWindowCaptureSize(windowFrame.width, windowFrame.height, activeQualityPreset_);
  if (windowId == 0) {
    auto content = parts_.capture->shareableContent(false);
    if (!content) return;
    const auto display = captureDisplay(content->displays);
    if (!display) return;
    filter = platform::DisplayFilter{display->displayId, shield_->activeShieldWindowNumbers()};
    size = fullDisplayCaptureSize(display->frame.width, display->frame.height, activeQualityPreset_, activeIsRelay_);
  }
  auto still = parts_.capture->captureStill(filter, size.width, size.height);
  if (!still || !*still) return;
  const auto ptsUs = static_cast<std::uint64_t>(parts_.uptime() * 1'000'000.0);
  queueForEncoder({PendingPicture::Kind::fallback, *still, ptsUs});
}

}  // namespace zv::app::host
