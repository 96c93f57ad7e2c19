#pragma once
// HostController: the host side of a remote-desktop session. The application makes one and hands it, weakly, to
// the core service as its host delegate. It owns what a session needs: the HEVC encoder, the capture stream, the
// system-audio capture, a media queue (captured frames and sound, encoding, keyframes) and a capture queue on
// which stream starts and stops run one at a time, in the order they were asked for.
//
// Its parts, one file each: state, session start and end and the delegate's requests (host_controller.cpp);
// stream starts and stops, first frames and keyframe follow-ups (host_capture.cpp); captured samples and the
// recovery of a stream that stopped by itself (host_samples.cpp).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QString>

#include "app/bridge/core_service.hpp"
#include "app/bridge/host_media_delegate.hpp"
#include "app/host/capture_size.hpp"
#include "app/host/host_audio_conversion.hpp"
#include "app/host/host_hevc_encoder.hpp"
#include "app/host/stream_recovery_backoff.hpp"
#include "app/platform/audio_capture/audio_capture.hpp"
#include "app/platform/screen_capture/screen_capture.hpp"
#include "app/support/serial_queue.hpp"

namespace zv::app::host {

// What a controller is made with; a test hands in the doubles.
struct HostControllerParts {
  std::shared_ptr<platform::ScreenCapture> capture;
  std::shared_ptr<platform::HevcEncoderBackend> encoderBackend;
  std::shared_ptr<platform::AudioCapture> audioCapture;
  // Seconds of the monotonic clock.
  std::function<double()> uptime;
};

class HostController : public bridge::ZVHostMediaInputDelegate,
                       public std::enable_shared_from_this<HostController> {
 public:
  // core must outlive the controller (the application makes the service first and ends it last).
  static std::shared_ptr<HostController> create(bridge::ZVCoreService* core, HostControllerParts parts);
  ~HostController() override;
  HostController(const HostController&) = delete;
  HostController& operator=(const HostController&) = delete;

  // --- the host delegate (core threads; they only schedule, or do short locked updates) ---
  void hostSessionDidStart(const QString& sessionId, const QString& callerName, std::uint16_t fps,
                           std::uint32_t kbps, bool isRelay) override;
  void hostSessionDidEnd(const QString& sessionId, const QString& reason) override;
  void injectAbsolutePointer(std::uint16_t x, std::uint16_t y) override;
  void injectRelativePointer(std::int16_t dx, std::int16_t dy) override;
  void injectScroll(std::int16_t dx, std::int16_t dy, bool isPrecise) override;
  void injectMouseButton(std::uint8_t button, bool isDown, bool hasPosition, std::uint16_t x, std::uint16_t y,
                         std::uint8_t clickCount) override;
  void injectKey(std::uint16_t macKeyCode, std::uint16_t hidUsage, bool isDown, std::uint8_t modifiers) override;
  void injectText(const QString& text) override;
  void requestKeyframe() override;
  void updateBitrate(std::uint32_t kbps, bool isRelay) override;
  void setPrivacyShield(bool enabled) override;
  // Main thread: the stream requests; other methods get the unknown-method reply.
  QCoro::Task<HostRpcReply> handleHostRpc(QString callerDeviceId, QString callerName, QString method,
                                          QString paramsJson) override;

  // Runs op on the capture queue after every transition enqueued before it.
  void enqueueCaptureTransition(std::function<void()> op);
  // Stream starts, inside a transition: each replaces the running stream, and keeps the new one only while a
  // session is active.
  void startFullDesktopStream();
  void startSingleWindowStream(const platform::CaptureWindow& window);

  // What the session runs with (any thread).
  struct SessionSnapshot {
    std::optional<QString> sessionId;
    std::optional<QString> callerDeviceId;
    bool audioStreamingEnabled = false;
    std::uint8_t qualityPreset = 1;
    std::uint16_t fps = 60;
    std::uint32_t kbps = 20000;
    bool isRelay = false;
    std::uint16_t width = 1920;
    std::uint16_t height = 1080;
    std::uint32_t capturedDisplayId = 0;
  };
  SessionSnapshot snapshot() const;
  std::uint32_t encoderTargetKbps() const { return encoder_.targetKbps(); }
  // Runs fn on the media queue and waits for it (tests use it to let the queue drain).
  void syncMedia(const std::function<void()>& fn) { mediaQueue_.sync(fn); }
  void syncCapture(const std::function<void()>& fn) { captureQueue_.sync(fn); }

  static constexpr std::chrono::milliseconds kWindowSettleDelay{320};
  static constexpr int kWindowSettleSlack = 8;
  static constexpr std::chrono::milliseconds kKeyframeFollowUps[] = {std::chrono::milliseconds(160),
                                                                     std::chrono::milliseconds(480)};

 private:
  HostController(bridge::ZVCoreService* core, HostControllerParts parts);

  std::optional<QString> currentSessionId() const;
  bool sessionActive() const { return currentSessionId().has_value(); }
  bool isHostControlAllowed() const;
  void resetSessionMediaCounters();
  void setAudioStreamingEnabled(bool enabled);
  void setQualityPreset(std::optional<int> preset);

  // --- capture (host_capture.cpp), on the capture queue ---
  void stopActiveCapture();
  void startCaptureForCurrentTarget();
  // Marks a switch to a stream of windowId (0: a display) and ends the running stream.
  void beginSwitch(std::uint32_t windowId);
  // Starts a stream of filter at size; false when it failed or the session ended meanwhile.
  bool runNewStream(const platform::CaptureFilter& filter, CaptureSize size, const char* failure);
  void scheduleSingleWindowSettleCheck(std::uint32_t windowId, int width, int height);
  std::optional<platform::CaptureDisplay> captureDisplay(const std::vector<platform::CaptureDisplay>& displays);
  void recordCaptureSize(std::uint16_t width, std::uint16_t height);
  void clearSwitching();
  void startAudioCaptureIfEnabled();
  void captureFirstFrame(const platform::CaptureFilter& filter, int width, int height);
  void scheduleKeyframeFollowUps();

  // --- samples (host_samples.cpp) ---
  void handleCapturedFrame(const platform::CapturedFrame& frame);
  void handleCapturedAudio(const platform::AudioSampleBuffer& buffer);
  void handleStreamStopped(std::uint64_t streamSerial, const std::string& error);
  void recoverStoppedStream(std::uint64_t streamSerial);

  bridge::ZVCoreService* core_;
  HostControllerParts parts_;
  HostHEVCEncoder encoder_;

  // sessionLock: the session's identity and what peer requests set for it.
  mutable std::mutex sessionLock_;
  std::optional<QString> currentSessionId_;
  std::optional<QString> activeCallerDeviceId_;
  std::optional<std::uint32_t> pinnedDisplayID_;
  bool audioStreamingEnabled_ = false;

  // Written by whichever thread runs the operation, read without a lock.
  std::atomic<std::uint32_t> activeCapturedDisplayID_{0};
  std::atomic<std::uint8_t> activeQualityPreset_{1};
  std::atomic<std::uint16_t> activeTargetFPS_{60};
  std::atomic<std::uint32_t> activeTargetKbps_{20000};
  std::atomic<bool> activeIsRelay_{false};
  std::atomic<std::uint16_t> activeWidth_{1920};
  std::atomic<std::uint16_t> activeHeight_{1080};

  // Media queue only.
  double lastLiveFrameUptime_ = 0;
  double expectedFreshFrameAfterUptime_ = 0;
  double lastPliUptime_ = 0;
  bool isSwitchingStream_ = false;
  std::uint32_t activeSingleWindowID_ = 0;
  HostAudioConverter audioConverter_;

  // Capture queue only: the running streams, and the serial number that tells a stream's own stop from a
  // later stream's.
  std::unique_ptr<platform::CaptureStream> stream_;
  std::uint64_t streamSerial_ = 0;
  std::unique_ptr<platform::AudioCaptureStream> audioStream_;

  // Between a stream's stop and its restart: set on the stream's thread, reset by the first good frame.
  std::mutex recoveryLock_;
  StreamRecoveryBackoff recoveryBackoff_;

  support::SerialQueue mediaQueue_{"zv-host-media"};
  support::SerialQueue captureQueue_{"zv-host-capture"};
};

}  // namespace zv::app::host
