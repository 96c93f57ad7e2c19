// The host controller's captured samples (media queue) and the recovery of a stream that stopped by itself.
#include <QByteArray>
#include <QtGlobal>

#include "app/host/host_controller.hpp"

namespace zv::app::host {

void HostController::handleCapturedFrame(const platform::CapturedFrame& frame) {
  // Idle frames never reach the encoder: its keepalive re-sends the last picture instead. They let an encoder that
  // holds a change's output give it out, and a pipelined one go back to a picture at a time.
  if (frame.status == platform::FrameStatus::Idle && encoder_.wantsIdleCaptures()) {
    mediaQueue_.post([this] { encoder_.idleCapture(); });
  }
  if (frame.status != platform::FrameStatus::Complete || !frame.picture) return;
  queueForEncoder({PendingPicture::Kind::live, frame.picture, frame.ptsUs});
}

void HostController::queueForEncoder(PendingPicture picture) {
  const auto pushed = encodeQueue_.push(std::move(picture));
  if (pushed.droppedKeyframe) encoder_.setForceNextKeyframe();
  if (pushed.startDrain) mediaQueue_.post([this] { drainEncodeQueue(); });
}

void HostController::drainEncodeQueue() {
  while (auto pending = encodeQueue_.pop()) encodePending(*pending);
}

void HostController::encodePending(const PendingPicture& pending) {
  using Kind = PendingPicture::Kind;
  const double now = parts_.uptime();
  if (pending.kind == Kind::live) {
    lastLiveFrameUptime_ = now;
    if (expectedFreshFrameAfterUptime_ > 0 && now >= expectedFreshFrameAfterUptime_) expectedFreshFrameAfterUptime_ = 0;
    {
      std::lock_guard lock(recoveryLock_);
      recoveryBackoff_.reset();
    }
  } else {
    // A still: only while the session lasts, a fallback not during a switch; its size is the stream's now.
    if (!sessionActive() || (pending.kind == Kind::fallback && isSwitchingStream_)) return;
    if (pending.kind == Kind::firstFrame) lastLiveFrameUptime_ = now;
    activeWidth_ = static_cast<std::uint16_t>(pending.picture->width());
    activeHeight_ = static_cast<std::uint16_t>(pending.picture->height());
    encoder_.setForceNextKeyframe();
  }
  encoder_.encode(pending.picture, pending.ptsUs, activeTargetFPS_, true);
}

void HostController::handleCapturedAudio(const platform::AudioSampleBuffer& buffer) {
  {
    std::lock_guard lock(sessionLock_);
    if (!audioStreamingEnabled_) return;
  }
  audioConverter_.convertAndPushAudio(buffer, buffer.ptsUs, activeIsRelay_, [this](const HostAudioChunk& chunk) {
    if (!core_) return;
    const QByteArray pcm(reinterpret_cast<const char*>(chunk.pcm16.data()), static_cast<qsizetype>(chunk.pcm16.size()));
    core_->pushHostAudio(pcm, chunk.ptsUs, chunk.sampleRate, chunk.channels);
  });
}

void HostController::handleStreamStopped(std::uint64_t streamSerial, const std::string& error) {
  if (!sessionActive()) return;
  qWarning("[ZVRemote MacHost] SCStream stopped with error (%s); recovering...", error.c_str());
  enqueueCaptureTransition([this, streamSerial] { recoverStoppedStream(streamSerial); });
}

void HostController::recoverStoppedStream(std::uint64_t streamSerial) {
  if (!sessionActive()) return;
  // A stream that was already replaced is left running until the restart.
  if (streamSerial == streamSerial_) {
    stream_.reset();
    streamRunning_ = false;
  }
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(recoveryLock_);
    delay = recoveryBackoff_.next();
  }
  // The wait happens off the transition queue, so that a session end or another start is not held up by it;
  // the restart itself is a transition again.
  mediaQueue_.postAfter(delay, [this] { enqueueCaptureTransition([this] { restartStoppedStream(); }); });
}

void HostController::restartStoppedStream() {
  startCaptureForCurrentTarget();
  // A desktop whose user withdrew the screen gives no picture again: the viewer's session ends (as when the
  // user stops it here) instead of showing the last picture as if it were live.
  const auto& permissions = parts_.tools.desktop.permissions;
  if (!sessionActive() || streamRunning_ || !permissions || permissions->screenCaptureGranted()) return;
  qWarning("[ZVRemote MacHost] The desktop withdrew the screen; ending the session");
  core_->stopHostSession(QStringLiteral("manual_stop"));
}

}  // namespace zv::app::host
