#include "app/host/host_hevc_encoder.hpp"

#include <algorithm>
#include <span>

#include "app/platform/video/annex_b.hpp"
#include "app/support/uptime.hpp"

namespace zv::app::host {

HostHEVCEncoder::HostHEVCEncoder(std::shared_ptr<platform::HevcEncoderBackend> backend,
                                 std::function<double()> uptime)
    : backend_(std::move(backend)), uptime_(uptime ? std::move(uptime) : support::systemUptime) {}

HostHEVCEncoder::~HostHEVCEncoder() {
  Session old;
  {
    std::lock_guard lock(lock_);
    old = std::move(session_);
  }
  scheduleInvalidation(std::move(old));
  teardownQueue_.close();
}

void HostHEVCEncoder::setOnEncodedFrame(Output output) { onEncodedFrame_ = std::move(output); }

void HostHEVCEncoder::encode(const platform::PictureBuffer& picture, std::uint64_t ptsUs, std::uint16_t fps,
                             bool allowRetry) {
  encodePicture(picture, ptsUs, fps, allowRetry, true);
}

void HostHEVCEncoder::encodePicture(const platform::PictureBuffer& picture, std::uint64_t ptsUs, std::uint16_t fps,
                                    bool allowRetry, bool fresh) {
  if (!picture || picture->width() <= 0 || picture->height() <= 0) return;
  const int width = picture->width(), height = picture->height();
  Session session;
  bool forceKeyframe;
  bool toPipelined = false;
  std::uint64_t pts;
  {
    std::lock_guard lock(lock_);
    if (fresh) toPipelined = noteChange(uptime_(), width, height);
    if (!session_ || needsSessionRebuild_ || width != currentWidth_ || height != currentHeight_) {
      needsSessionRebuild_ = false;
      createSession(width, height, fps);
    }
    if (!session_) return;  // dropped, and not kept as the last picture
    pts = ptsUs > lastPtsUs_ ? ptsUs : lastPtsUs_ + 1000;  // times rise by 1 ms at least
    lastPixelBuffer_ = picture;
    lastPtsUs_ = pts;
    lastTargetFPS_ = fps;
    lastEncodedUptime_ = uptime_();
    forceKeyframe = forceNextKeyframe_;
    forceNextKeyframe_ = false;
    session = session_;
  }
  const auto w = static_cast<std::uint16_t>(width), h = static_cast<std::uint16_t>(height);
  const auto submitted = session->encode(picture, pts, forceKeyframe, [&](const platform::EncodedSample& sample) {
    lastEmittedPtsUs_ = sample.ptsUs;
    if (sample.ptsUs >= awaitedPtsUs_) holdsNewOutput_ = false;
    emitAnnexBFrame(sample, w, h, sample.ptsUs);
  });
  if (submitted) {
    if (fresh) {
      std::lock_guard lock(lock_);
      lastChangeDoneUptime_ = uptime_();
    }
    const bool held = session->holdsOutput() && lastEmittedPtsUs_ < pts;
    if (fresh && held) {
      awaitedPtsUs_ = pts;
      holdsNewOutput_ = true;
    }
    // Whoever asked for a keyframe waits for it now, not for the next change of the screen; the keyframe of the
    // switch to a pipelined session comes out with the motion's next pictures.
    if (held && forceKeyframe && !toPipelined) pushOut(pts);
    return;
  }
  {
    std::lock_guard lock(lock_);
    forceNextKeyframe_ = true;
    needsSessionRebuild_ = true;
  }
  if (allowRetry) encodePicture(picture, pts + 1000, fps, false, fresh);
}

bool HostHEVCEncoder::noteChange(double now, int width, int height) {
  if (now - lastChangeDoneUptime_ > kMotionGapSeconds) motionSinceUptime_ = now;
  if (pipelined_ || now - motionSinceUptime_ < kSustainedMotionSeconds || !backend_->pipelines(width, height))
    return false;
  pipelined_ = true;
  needsSessionRebuild_ = true;
  return true;
}

void HostHEVCEncoder::idleCapture() {
  if (holdsNewOutput_) pushOut(awaitedPtsUs_);
  {
    std::lock_guard lock(lock_);
    if (!pipelined_ || holdsNewOutput_ || uptime_() - lastChangeDoneUptime_ < kRestSeconds) return;
    pipelined_ = false;
    needsSessionRebuild_ = true;
  }
  encodeLastAgain();
}

void HostHEVCEncoder::pushOut(std::uint64_t ptsUs) {
  // A session holds no more pictures than it encodes at once.
  for (int i = 0; i < kMostHeldPictures && lastEmittedPtsUs_ < ptsUs; ++i) {
    {
      std::lock_guard lock(lock_);
      if (!session_ || !session_->holdsOutput()) return;
    }
    encodeLastAgain();
  }
}

void HostHEVCEncoder::createSession(int width, int height, std::uint16_t fps) {
  scheduleInvalidation(std::move(session_));
  currentWidth_ = width;
  currentHeight_ = height;
  platform::HevcSessionConfig config;
  config.width = width;
  config.height = height;
  config.fps = fps;
  config.maxKeyframeIntervalSeconds = isRelayMode_ ? kKeyframeIntervalRelay : kKeyframeIntervalDirect;
  config.kbps = targetKbps_;
  config.pipelined = pipelined_;
  auto made = backend_->createSession(config);
  if (!made) return;  // the next frame tries again
  session_ = std::move(*made);
  forceNextKeyframe_ = true;  // every session starts with a keyframe
}

void HostHEVCEncoder::emitAnnexBFrame(const platform::EncodedSample& sample, std::uint16_t width,
                                      std::uint16_t height, std::uint64_t ptsUs) {
  if (sample.nalUnits.empty() || !onEncodedFrame_) return;
  std::size_t size = 0;
  for (const auto nal : sample.nalUnits) size += nal.empty() ? 0 : 4 + nal.size();
  if (sample.isKeyframe)
    for (const auto set : sample.parameterSets) size += set.empty() ? 0 : 4 + set.size();
  if (size == 0) return;
  // Built once, in the buffer that goes to the core as it is.
  QByteArray accessUnit(static_cast<qsizetype>(size), Qt::Uninitialized);
  auto* out = reinterpret_cast<std::uint8_t*>(accessUnit.data());
  const auto append = [&](std::span<const std::uint8_t> nal) {
    if (nal.empty()) return;
    out = std::copy(std::begin(platform::kStartCode), std::end(platform::kStartCode), out);
    out = std::copy(nal.begin(), nal.end(), out);
  };
  if (sample.isKeyframe)
    for (const auto set : sample.parameterSets) append(set);
  for (const auto nal : sample.nalUnits) append(nal);
  onEncodedFrame_(accessUnit, width, height, ptsUs, sample.isKeyframe);
}

void HostHEVCEncoder::requestKeyframe() {
  setForceNextKeyframe();  // without a last picture, the next captured frame will be the keyframe
  encodeLastAgain();
}

void HostHEVCEncoder::encodeLastAgain() {
  platform::PictureBuffer last;
  std::uint64_t pts;
  std::uint16_t fps;
  {
    std::lock_guard lock(lock_);
    if (!lastPixelBuffer_) return;
    last = lastPixelBuffer_;
    pts = lastPtsUs_ + kRepeatStepUs;
    fps = lastTargetFPS_;
  }
  encodePicture(last, pts, fps, true, false);
}

void HostHEVCEncoder::encodeKeepaliveIfIdle() {
  const double now = uptime_();
  platform::PictureBuffer last;
  std::uint64_t pts = 0;
  std::uint16_t fps = 0;
  {
    std::lock_guard lock(lock_);
    if (!lastPixelBuffer_) return;
    if (!forceNextKeyframe_) {
      const double idle = isRelayMode_ ? kKeepaliveRelaySeconds : kKeepaliveDirectSeconds;
      if (now - lastEncodedUptime_ < idle) return;
      last = lastPixelBuffer_;
      pts = lastPtsUs_ + kRepeatStepUs;
      fps = lastTargetFPS_;
    }
  }
  if (!last) return requestKeyframe();
  encodePicture(last, pts, fps, true, false);
}

void HostHEVCEncoder::reset() {
  Session old;
  {
    std::lock_guard lock(lock_);
    old = std::move(session_);
    lastPixelBuffer_.reset();
    lastPtsUs_ = 0;
    forceNextKeyframe_ = true;
    needsSessionRebuild_ = false;
    pipelined_ = false;
    lastChangeDoneUptime_ = -1e9;
  }
  holdsNewOutput_ = false;
  lastEmittedPtsUs_ = 0;
  awaitedPtsUs_ = 0;
  scheduleInvalidation(std::move(old));
}

// Ending a session may take a while: never on the media queue.
void HostHEVCEncoder::scheduleInvalidation(Session session) {
  if (session) teardownQueue_.post([session = std::move(session)]() mutable { session.reset(); });
}

void HostHEVCEncoder::setTargetKbps(std::uint32_t kbps) {
  std::lock_guard lock(lock_);
  targetKbps_ = kbps;
  if (session_) session_->applyBitrate(kbps);
}

void HostHEVCEncoder::setRelayMode(bool isRelay) {
  std::lock_guard lock(lock_);
  if (isRelay == isRelayMode_) return;
  isRelayMode_ = isRelay;
  needsSessionRebuild_ = true;
}

void HostHEVCEncoder::setForceNextKeyframe() {
  std::lock_guard lock(lock_);
  forceNextKeyframe_ = true;
}

std::uint32_t HostHEVCEncoder::targetKbps() const {
  std::lock_guard lock(lock_);
  return targetKbps_;
}

bool HostHEVCEncoder::isRelayMode() const {
  std::lock_guard lock(lock_);
  return isRelayMode_;
}

}  // namespace zv::app::host
