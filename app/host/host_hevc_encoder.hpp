#pragma once
// The host's HEVC encoder: captured pictures in, Annex-B access units out (4-byte start codes, the session's
// VPS, SPS and PPS in front of every keyframe). It keeps the last picture, so that a keyframe can be made at
// once on request and the picture sent again while the screen does not change. One compression session at a
// time, made for the picture size and the route; sessions end on a teardown queue of their own.
// Where the backend pipelines the size, sustained motion (the screen changing for half a second without a pause)
// gets a pipelined session, which keeps up a higher rate; it gives each picture's output with a later picture's, so
// a keyframe is pushed out at once by the picture again, and the last change before the screen rests by
// idleCapture(). Once the screen has rested a while the encoder goes back to a session of one picture at a time
// (the last picture again, as its keyframe): each change of a still screen then costs one encode, not three.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <QByteArray>

#include "app/platform/hevc_encoder/hevc_compression_session.hpp"
#include "app/support/serial_queue.hpp"

namespace zv::app::host {

class HostHEVCEncoder {
 public:
  // (access unit, width, height, ptsUs, isKeyframe), on the thread that encoded.
  using Output = std::function<void(const QByteArray&, std::uint16_t, std::uint16_t, std::uint64_t, bool)>;

  static constexpr double kKeyframeIntervalDirect = 5.0;
  static constexpr double kKeyframeIntervalRelay = 6.0;
  static constexpr double kKeepaliveDirectSeconds = 0.9;
  static constexpr double kKeepaliveRelaySeconds = 1.8;
  static constexpr std::uint64_t kRepeatStepUs = 16667;  // one frame at 60 fps

  // uptime: seconds of the monotonic clock (tests hand in their own).
  explicit HostHEVCEncoder(std::shared_ptr<platform::HevcEncoderBackend> backend,
                           std::function<double()> uptime = {});
  ~HostHEVCEncoder();
  HostHEVCEncoder(const HostHEVCEncoder&) = delete;
  HostHEVCEncoder& operator=(const HostHEVCEncoder&) = delete;

  // Set once, before the first frame.
  void setOnEncodedFrame(Output output);

  // On the media queue. allowRetry: one immediate second try on a new session after a failure.
  void encode(const platform::PictureBuffer& picture, std::uint64_t ptsUs, std::uint16_t fps,
              bool allowRetry = true);
  // The next frame is a keyframe; the last picture is encoded again at once as one.
  void requestKeyframe();
  // Encodes the last picture again when nothing was encoded for 0.9 s (1.8 s on a relay route).
  void encodeKeepaliveIfIdle();
  // Forgets the session and the last picture (a stream starts or stops).
  void reset();
  // A capture found nothing changed: what the session holds of the last change is pushed out, and a pipelined
  // session on a screen that rested kRestSeconds is replaced. On the media queue.
  void idleCapture();
  // Whether idleCapture() may have anything to do. Any thread.
  bool wantsIdleCaptures() const {
    return holdsNewOutput_.load(std::memory_order_relaxed) || pipelined_.load(std::memory_order_relaxed);
  }

  // Motion that gets a pipelined session: for kSustainedMotionSeconds, every change reached the encoder within
  // kMotionGapSeconds of its being done with the last (an encoder that falls behind finds the next one waiting).
  // One picture at a time again after kRestSeconds without a change.
  static constexpr double kMotionGapSeconds = 0.1;
  static constexpr double kSustainedMotionSeconds = 0.5;
  static constexpr double kRestSeconds = 0.3;

  // Any thread. A new rate reaches the running session; a change of route makes the next frame build a new
  // session with the route's keyframe interval.
  void setTargetKbps(std::uint32_t kbps);
  void setRelayMode(bool isRelay);
  void setForceNextKeyframe();

  std::uint32_t targetKbps() const;
  bool isRelayMode() const;

 private:
  using Session = std::shared_ptr<platform::HevcCompressionSession>;
  // fresh: a picture of the stream, not the last one again.
  void encodePicture(const platform::PictureBuffer& picture, std::uint64_t ptsUs, std::uint16_t fps, bool allowRetry,
                     bool fresh);
  // Encodes the last picture again until the output of the picture at ptsUs has come out.
  void pushOut(std::uint64_t ptsUs);
  // Under the lock, for a change of the screen at uptime now: true when it starts a pipelined session.
  bool noteChange(double now, int width, int height);
  // Encodes the last picture again (a keyframe when one is due).
  void encodeLastAgain();
  static constexpr int kMostHeldPictures = 4;
  // Under the lock.
  void createSession(int width, int height, std::uint16_t fps);
  void emitAnnexBFrame(const platform::EncodedSample& sample, std::uint16_t width, std::uint16_t height,
                       std::uint64_t ptsUs);
  void scheduleInvalidation(Session session);

  std::shared_ptr<platform::HevcEncoderBackend> backend_;
  std::function<double()> uptime_;

  mutable std::mutex lock_;
  Session session_;
  int currentWidth_ = 0;
  int currentHeight_ = 0;
  std::uint32_t targetKbps_ = 16000;
  bool isRelayMode_ = false;
  bool forceNextKeyframe_ = true;
  bool needsSessionRebuild_ = false;
  platform::PictureBuffer lastPixelBuffer_;
  std::uint64_t lastPtsUs_ = 0;
  std::uint16_t lastTargetFPS_ = 60;
  double lastEncodedUptime_ = 0;

  // Motion (under the lock; pipelined_ is read from any thread).
  std::atomic<bool> pipelined_{false};  // what the next session is asked for
  double lastChangeDoneUptime_ = -1e9;  // when the encoder was done with the last change
  double motionSinceUptime_ = 0;

  // What a session holds back (the media queue writes them; holdsNewOutput_ is read from any thread).
  std::atomic<bool> holdsNewOutput_{false};
  std::uint64_t awaitedPtsUs_ = 0;      // the newest picture of the stream whose output has not come
  std::uint64_t lastEmittedPtsUs_ = 0;  // the newest output's

  Output onEncodedFrame_;
  support::SerialQueue teardownQueue_{"zv-hevc-enc-end"};
};

}  // namespace zv::app::host
