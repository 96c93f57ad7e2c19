#include "app/client_view/zero_copy_hevc_decoder.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include "app/platform/hevc_decoder/decoded_picture.hpp"
#include "app/platform/video/annex_b.hpp"
#include "app/support/uptime.hpp"

namespace zv::app::client_view {
namespace {

constexpr int kNalSeiPrefix = 39;
constexpr int kNalSeiSuffix = 40;

bool isRandomAccess(int type) { return type >= 16 && type <= 21; }

// A parameter set that came and differs from the cached one replaces it.
bool replaceIfChanged(std::vector<std::uint8_t>& cached, const std::vector<std::uint8_t>& incoming) {
  if (incoming.empty() || incoming == cached) return false;
  cached = incoming;
  return true;
}

}  // namespace

ZeroCopyHEVCDecoder::ZeroCopyHEVCDecoder(std::shared_ptr<platform::HevcDecoderBackend> backend,
                                         std::function<double()> uptime)
    : backend_(std::move(backend)), uptime_(uptime ? std::move(uptime) : support::systemUptime) {}

ZeroCopyHEVCDecoder::~ZeroCopyHEVCDecoder() {
  Session retired;
  {
    std::lock_guard lock(lock_);
    retired = retireCurrent();
    ++sessionGeneration_;
  }
  scheduleInvalidation(std::move(retired));
  teardownQueue_.close();  // ends what waits there, the session above with it
}

void ZeroCopyHEVCDecoder::setOnFrameDecoded(std::function<void(platform::PictureRef)> hook) {
  std::lock_guard lock(hooksMutex_);
  onFrameDecoded_ = std::move(hook);
}

void ZeroCopyHEVCDecoder::setOnNeedsKeyframe(std::function<void()> hook) {
  std::lock_guard lock(hooksMutex_);
  onNeedsKeyframe_ = std::move(hook);
}

void ZeroCopyHEVCDecoder::needsKeyframe() {
  std::function<void()> hook;
  {
    std::lock_guard lock(hooksMutex_);
    hook = onNeedsKeyframe_;
  }
  if (hook) hook();
}

void ZeroCopyHEVCDecoder::decodeAnnexBFrame(const std::uint8_t* data, std::size_t length, std::uint64_t ptsUs) {
  if (!data || length < 5) return;
  {
    std::lock_guard lock(lock_);
    if (isSuspended_) return;
  }
  Frame frame;
  frame.ptsUs = std::min<std::uint64_t>(ptsUs, std::numeric_limits<std::int64_t>::max());
  frame.sample.reserve(length);
  for (const auto nal : platform::splitAnnexB({data, length})) {
    const int type = platform::nalUnitType(nal);
    if (type == platform::kNalVps) {
      frame.vps.assign(nal.begin(), nal.end());
    } else if (type == platform::kNalSps) {
      frame.sps.assign(nal.begin(), nal.end());
    } else if (type == platform::kNalPps) {
      frame.pps.assign(nal.begin(), nal.end());
    } else if (type != kNalSeiPrefix && type != kNalSeiSuffix) {
      platform::appendWithStartCode(frame.sample, nal);
      frame.isKeyframe = frame.isKeyframe || isRandomAccess(type);
    }
  }
  if (frame.sample.empty()) return;  // parameter sets or SEI only: nothing cached either

  const double now = uptime_();
  std::unique_lock lock(lock_);
  if (isSuspended_) return;
  // Both caches take the frame's sets, whichever changed.
  const bool vpsChanged = replaceIfChanged(cachedVPS_, frame.vps);
  const bool spsChanged = replaceIfChanged(cachedSPS_, frame.sps);
  const bool changed = vpsChanged || spsChanged;
  const bool waitingForKeyframe = awaitingKeyframe_ && !frame.isKeyframe;
  if (replaceIfChanged(cachedPPS_, frame.pps)) {
    if (waitingForKeyframe) return requestKeyframeAndDrop(lock, now);
    return rebuildDecoderSession(lock, frame);
  }
  if (waitingForKeyframe) return requestKeyframeAndDrop(lock, now);
  if (changed || !sessionBox_) return rebuildDecoderSession(lock, frame);
  if (sessionBox_->pendingInvalidation) return;
  auto box = sessionBox_;
  ++box->inFlightSubmits;
  const std::uint64_t generation = sessionGeneration_;
  if (frame.isKeyframe) awaitingKeyframe_ = false;
  lock.unlock();
  submit(box, generation, frame);
}

void ZeroCopyHEVCDecoder::requestKeyframeAndDrop(std::unique_lock<std::mutex>& lock, double now) {
  const bool request = takeKeyframeRequest(now);
  lock.unlock();
  if (request) needsKeyframe();
}

void ZeroCopyHEVCDecoder::rebuildDecoderSession(std::unique_lock<std::mutex>& lock, const Frame& frame) {
  if (cachedVPS_.empty() || cachedSPS_.empty() || cachedPPS_.empty()) return requestKeyframeAndDrop(lock, uptime_());
  const auto vps = cachedVPS_, sps = cachedSPS_, pps = cachedPPS_;
  Session retired = retireCurrent();
  const std::uint64_t generation = ++sessionGeneration_;
  lock.unlock();
  scheduleInvalidation(std::move(retired));

  auto made = backend_->createSession(vps, sps, pps);
  if (!made) {
    const double now = uptime_();
    lock.lock();
    awaitingKeyframe_ = true;
    if (isSuspended_) return;
    return requestKeyframeAndDrop(lock, now);
  }
  lock.lock();
  if (isSuspended_ || sessionGeneration_ != generation) {
    lock.unlock();  // replaced or reset while it was made
    return scheduleInvalidation(std::move(*made));
  }
  auto box = std::make_shared<SessionBox>();
  box->session = std::move(*made);
  sessionBox_ = box;
  if (frame.isKeyframe) awaitingKeyframe_ = false;
  lock.unlock();
  submit(box, generation, frame);
}

void ZeroCopyHEVCDecoder::submit(const std::shared_ptr<SessionBox>& box, std::uint64_t generation,
                                 const Frame& frame) {
  // The box's session stays until its last submit has finished, so it is used here without the lock.
  const auto queued = box->session->decode(
      frame.sample, frame.ptsUs, [this, generation](const platform::DecodeOutput& output) { onOutput(generation, output); });
  if (!queued) requestKeyframeThrottled(generation);
  finishSubmit(box);
}

void ZeroCopyHEVCDecoder::onOutput(std::uint64_t generation, const platform::DecodeOutput& output) {
  if (!output.ok) return requestKeyframeThrottled(generation);
  if (!output.picture) return;
  {
    std::lock_guard lock(lock_);
    if (isSuspended_ || sessionGeneration_ != generation) return;  // of a session replaced or reset
  }
  std::function<void(platform::PictureRef)> hook;
  {
    std::lock_guard lock(hooksMutex_);
    hook = onFrameDecoded_;
  }
  if (hook) hook(std::make_shared<const platform::DecodedPicture>(output.picture, output.ptsUs));
}

void ZeroCopyHEVCDecoder::finishSubmit(const std::shared_ptr<SessionBox>& box) {
  Session ended;
  {
    std::lock_guard lock(lock_);
    box->inFlightSubmits = std::max(0, box->inFlightSubmits - 1);
    if (box->pendingInvalidation && box->inFlightSubmits == 0 && !box->didScheduleInvalidation) {
      box->didScheduleInvalidation = true;
      ended = std::move(box->session);
    }
  }
  scheduleInvalidation(std::move(ended));
}

// One error report a generation resets the session; the cached parameter sets stay for the next keyframe.
void ZeroCopyHEVCDecoder::requestKeyframeThrottled(std::uint64_t generation) {
  const double now = uptime_();
  Session retired;
  bool request;
  {
    std::lock_guard lock(lock_);
    if (isSuspended_ || sessionGeneration_ != generation) return;
    retired = retireCurrent();
    ++sessionGeneration_;
    awaitingKeyframe_ = true;
    request = takeKeyframeRequest(now);
  }
  scheduleInvalidation(std::move(retired));
  if (request) needsKeyframe();
}

bool ZeroCopyHEVCDecoder::takeKeyframeRequest(double now) {
  if (now - lastKeyframeRequestUptime_ < kKeyframeRequestInterval) return false;
  lastKeyframeRequestUptime_ = now;
  return true;
}

ZeroCopyHEVCDecoder::Session ZeroCopyHEVCDecoder::retireCurrent() {
  auto box = std::move(sessionBox_);
  if (!box) return nullptr;
  box->pendingInvalidation = true;
  if (box->inFlightSubmits != 0 || box->didScheduleInvalidation) return nullptr;
  box->didScheduleInvalidation = true;
  return std::move(box->session);
}

// Ending a session may block: never on the frame path or under the lock.
void ZeroCopyHEVCDecoder::scheduleInvalidation(Session session) {
  if (!session) return;
  teardownQueue_.post([session = std::shared_ptr<platform::HevcDecompressionSession>(std::move(session))]() mutable {
    session.reset();
  });
}

void ZeroCopyHEVCDecoder::invalidate(bool clearParameterSets) {
  Session retired;
  {
    std::lock_guard lock(lock_);
    retired = retireCurrent();
    if (clearParameterSets) {
      cachedVPS_.clear();
      cachedSPS_.clear();
      cachedPPS_.clear();
    }
    ++sessionGeneration_;
    awaitingKeyframe_ = true;
    lastKeyframeRequestUptime_ = 0;
  }
  scheduleInvalidation(std::move(retired));
}

void ZeroCopyHEVCDecoder::setSuspended(bool suspended) {
  Session retired;
  {
    std::lock_guard lock(lock_);
    const bool was = isSuspended_;
    isSuspended_ = suspended;
    if (suspended || was) {
      retired = retireCurrent();
      ++sessionGeneration_;
      awaitingKeyframe_ = true;
      if (!suspended) lastKeyframeRequestUptime_ = 0;
    }
  }
  scheduleInvalidation(std::move(retired));
}

void ZeroCopyHEVCDecoder::drainTeardownForTesting() {
  teardownQueue_.sync([] {});
}

}  // namespace zv::app::client_view
