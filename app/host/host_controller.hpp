#pragma once
// HostController: the host side of a remote-desktop session. The application makes one and hands it, weakly, to
// the core service as its host delegate. It owns what a session needs: the HEVC encoder, the capture stream, the
// system-audio capture, a media queue (captured frames and sound, encoding, keyframes) and a capture queue on
// which stream starts and stops run one at a time, in the order they were asked for.
//
// Its parts, one file each: state, session start and end, media control (host_controller.cpp); the viewer's
// input (host_input.cpp); stream starts and stops, first frames and keyframe follow-ups (host_capture.cpp);
// captured samples and the recovery of a stream that stopped by itself (host_samples.cpp); stills when the stream
// is silent (host_fallback.cpp); the 300 ms watchdog's ticks and the stream status (host_watchdog.cpp; its
// timer and record are host_watchdog_timer.*); the screen lock's reactions (host_lock.cpp; its state is
// host_screen_lock.*); following the local user's application (host_focus.cpp; what it keeps
// is host_focus_follow.*); single-app mode: the window
// requests, putting moved windows back and the window-state notice (host_windows.cpp); the peer's stream and
// display requests and the router's table (host_requests.cpp). Who may call what is the gate's
// (host_caller_gate.*); the tools behind the router are the host_tools module's (host_tools_table.*).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QString>

#include "app/bridge/core_service.hpp"
#include "app/bridge/host_media_delegate.hpp"
#include "app/host/capture_size.hpp"
#include "app/host/capture_transitions.hpp"
#include "app/host/encode_queue.hpp"
#include "app/host/host_audio_conversion.hpp"
#include "app/host/host_caller_gate.hpp"
#include "app/host/host_focus_follow.hpp"
#include "app/host/host_hevc_encoder.hpp"
#include "app/host/host_input_injector.hpp"
#include "app/host/host_rpc_router.hpp"
#include "app/host/host_screen_lock.hpp"
#include "app/host/host_tools_table.hpp"
#include "app/host/host_watchdog_timer.hpp"
#include "app/host/stream_recovery_backoff.hpp"
#include "app/host_tools/host_tool_handler.hpp"
#include "app/host_tools/privacy_shield_controller.hpp"
#include "app/host_tools/task_output_watcher.hpp"
#include "app/host_tools/window_manager.hpp"
#include "app/platform/audio_capture/audio_capture.hpp"
#include "app/platform/input_injection/input_injection.hpp"
#include "app/platform/screen_capture/screen_capture.hpp"
#include "app/platform/screen_lock/screen_lock.hpp"
#include "app/platform/workspace/window_control.hpp"
#include "app/platform/workspace/workspace_monitor.hpp"
#include "app/support/serial_queue.hpp"

namespace zv::app::host {

// What a controller is made with; a test hands in the doubles.
struct HostControllerParts {
  std::shared_ptr<platform::ScreenCapture> capture;
  std::shared_ptr<platform::HevcEncoderBackend> encoderBackend;
  std::shared_ptr<platform::AudioCapture> audioCapture;
  std::shared_ptr<platform::InputInjection> input;
  std::shared_ptr<platform::ScreenLock> screenLock;  // none: the screen counts as unlocked
  std::shared_ptr<platform::WorkspaceMonitor> workspace;  // none: the host does not follow the local user
  std::shared_ptr<platform::WindowControl> windows;      // the desktop's windows (required)
  std::shared_ptr<platform::ShieldWindows> shield;       // none: the privacy shield has no windows
  // Where a user's activity is declared, and whether another application holds the pointer; none: neither.
  std::shared_ptr<platform::DesktopActivity> activity;
  // The user's choice to turn the shield on when a session starts, read at each start; none: never.
  std::function<bool()> autoPrivacyShield;
  // Seconds of the monotonic clock.
  std::function<double()> uptime;
  // The waits of the controller's rules (the button waits on the input queue, the pause before the automatic
  // lock); tests record them.
  std::function<void(std::chrono::microseconds)> sleep;
  // The user's choice to lock the screen when the viewer hangs up, read at each session end; none: never.
  std::function<bool()> autoLockScreenOnDisconnect;
  // Whether a session start runs the watchdog every 300 ms; tests run its ticks themselves.
  bool runWatchdogTimer = true;
  // How long a capture transition may run before the ones after it go on without it, and what watches that
  // time (none: the media queue's timer; a test passes the time itself).
  std::chrono::milliseconds transitionTimeLimit{8000};
  TransitionTimer transitionTimer;
  // What the tools behind the router are made with.
  HostToolServices tools;
  // Makes the controller's serial queues (media, windows, restore, stills, input, lock, capture); none: plain
  // serial queues. A test may count, name or watch them.
  QueueFactory makeQueue;
};

class HostController : public bridge::ZVHostMediaInputDelegate,
                       public host_tools::HostToolHandler,
                       public std::enable_shared_from_this<HostController> {
 public:
  // core must outlive close(), or the controller when it is never closed (the application makes the service
  // first and ends it last).
  static std::shared_ptr<HostController> create(bridge::ZVCoreService* core, HostControllerParts parts);
  ~HostController() override;
  HostController(const HostController&) = delete;
  // Main thread: the host ends, whoever still holds the controller (a request being served, a call of the core's
  // in flight): the tools stop and drop what they kept for later requests, the stream and every queue end, and
  // nothing reaches the core after it, also when the last holder lets go later on another thread.
  void close() override;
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
  // Main thread: every peer request, through the router (the gate, then the session's methods or a tool).
  QCoro::Task<HostRpcReply> handleHostRpc(QString callerDeviceId, QString callerName, QString method,
                                          QByteArray paramsJson) override;
  // Main thread: the session's own methods behind the router (stream, display, window).
  QCoro::Task<HostRpcReply> handle(host_tools::HostToolRequest request) override;

  // Runs op on the capture queue after every transition enqueued before it. A transition that runs longer than
  // the parts' time limit is logged, its stream dropped, and the transitions after it run on a fresh queue.
  void enqueueCaptureTransition(std::function<void()> op);
  // Transitions left behind that have not returned yet (at most kMaxStuckTransitions).
  std::size_t stuckTransitions();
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
  // The window a window stream shows; 0 for a display stream.
  std::uint32_t streamedWindow();

  // One watchdog tick (media queue).
  void captureWatchdogTick();
  // Media queue, 180 ms after a focus change on the streamed display at uptime after: a keyframe (and another
  // kFreshKeyframeRepeat later, repeatKeyframeIfFresh) when a live frame came at or after it, else a still.
  void checkFreshFrame(double after);
  void repeatKeyframeIfFresh(double after);
  // Lock state: the session's, overridden for 0.55 s by a lock notice that disagrees with it (any thread).
  bool isScreenLockedNow();
  // A lock change the session reported (main thread).
  void handleScreenLockChange(bool locked, bool fromLockNotice);
  // Locks the screen and waits up to about a second to see it locked; false (and logged) when it did not lock.
  bool lockScreenNow();
  // Stills when the live stream is silent (10.112): force skips the staleness test.
  void captureFallbackFrame(bool force);
  std::uint32_t pinnedDisplay() const;
  host_tools::TaskOutputWatcher& taskWatcher() { return taskWatcher_; }
  HostInputInjector& injector() { return *injector_; }
  host_tools::WindowManager& windowManager() { return *windowManager_; }
  host_tools::PrivacyShieldController& privacyShield() { return *shield_; }
  // Runs fn on the window queue (focus and follow) and waits for it.
  void syncWindows(const std::function<void()>& fn) { windowQueue_.sync(fn); }
  // Whether a window-restore task is scheduled.
  bool restoreScheduled() const;
  // Runs fn on the input queue and waits for it.
  void syncInput(const std::function<void()>& fn) { inputQueue_.sync(fn); }
  std::uint32_t encoderTargetKbps() const { return encoder_.targetKbps(); }
  // Runs fn on the media queue and waits for it (tests use it to let the queue drain).
  void syncMedia(const std::function<void()>& fn) { mediaQueue_.sync(fn); }
  void syncCapture(const std::function<void()>& fn);
  void syncStill(const std::function<void()>& fn) { stillQueue_.sync(fn); }
  void syncLock(const std::function<void()>& fn) { lockQueue_.sync(fn); }

  static constexpr std::chrono::milliseconds kWatchdogFirstTick = HostWatchdogTimer::kFirstTick;
  static constexpr std::chrono::milliseconds kWatchdogPeriod = HostWatchdogTimer::kPeriod;
  static constexpr std::chrono::milliseconds kWindowSettleDelay{320};
  static constexpr std::chrono::milliseconds kAutoLockDelay{250};
  // The window-restore task: its first attempt, and the waits after each of the first five.
  static constexpr std::chrono::milliseconds kRestoreFirstAttempt{80};
  static constexpr std::chrono::milliseconds kRestoreSpacing[] = {
      std::chrono::milliseconds(180), std::chrono::milliseconds(320), std::chrono::milliseconds(500),
      std::chrono::milliseconds(700), std::chrono::milliseconds(1000)};
  static constexpr std::size_t kMaxStuckTransitions = CaptureTransitions::kMaxStuck;
  static constexpr int kWindowSettleSlack = 8;
  static constexpr std::chrono::milliseconds kFreshKeyframeRepeat{300};
  static constexpr std::chrono::milliseconds kKeyframeFollowUps[] = {std::chrono::milliseconds(160),
                                                                     std::chrono::milliseconds(480)};

 private:
  HostController(bridge::ZVCoreService* core, HostControllerParts parts);

  std::optional<QString> currentSessionId() const;
  bool sessionActive() const { return currentSessionId().has_value(); }
  bool isInputAllowed() const;
  bool screenLocked() const;
  void resetSessionMediaCounters();
  void setAudioStreamingEnabled(bool enabled);
  void setQualityPreset(std::optional<int> preset);
  // Input maps to the captured display again.
  void clearInputTarget();
  // The viewer's switch, the automatic shield and the session's end (main thread); a display stream is
  // restarted so that it leaves the new covers out.
  void applyPrivacyShield(bool enabled);
  void refreshCaptureForShield();
  // Watchdog tick: a pointer another program captured is the viewer's cursor lock.
  void reportCursorCapture();

  // --- input (host_input.cpp) ---
  // A pointer move is injected on the caller's thread (the core's, as it arrived) while the input queue is idle,
  // and queued behind what the queue still has to do otherwise; everything else goes through the queue.
  enum class Dispatch { queued, atOnceWhenIdle };
  void dispatchInput(std::function<void()> inject, Dispatch how = Dispatch::queued);
  void injectButton(std::uint8_t button, bool isDown, bool hasPosition, std::uint16_t x, std::uint16_t y,
                    std::uint8_t clickCount);
  void scheduleLockedScreenFallbackFrames();
  // Input queue: a press, a key, text or the wheel while another application is in front brings the streamed
  // window's application back.
  void enforceTargetFocus();
  static constexpr double kFocusEnforceSpacing = 0.45;

  // --- fallback stills (host_fallback.cpp) ---
  bool beginFallbackCapture(bool force);
  void requestFallbackFrameIfStale();
  void startFallbackCapture(bool force);

  // --- watchdog and status (host_watchdog.cpp) ---
  void startTelemetryTimer();
  void resetWatchdogBaseline();
  void followTargetOrDisplay(double now);
  // Looks at the frontmost application on the window queue, one look at a time and at most every 0.7 s.
  void startFocusReconcile(double now);
  void publishStreamStatus(bool locked);

  // --- focus follow (host_focus.cpp), main thread ---
  void startWorkspaceMonitor();
  void handleFrontmostApplicationChange(std::int32_t pid);
  void handleAppActivation(std::int32_t pid);
  void handleActiveSpaceChange();
  void handleScreenParametersChange();
  void followFrontmostDisplay(std::int32_t pid);
  // The frontmost application seen: recorded for the input and the window manager.
  void observeFrontmost(std::int32_t pid);
  std::optional<std::uint32_t> preferredDisplayID(std::int32_t pid);
  void scheduleDeferredReconcile(double delaySeconds);
  // Window queue: the stream follows the frontmost application's window (single-app mode) or display.
  void reconcileAppFocus(bool allowReschedule);
  void startLocalFollow(std::int32_t pid, std::optional<std::uint32_t> windowID);
  // Stops the local follow and the viewer's focus; called with sessionLock_ held.
  void stopWindowJobs();

  // --- lock (host_lock.cpp) ---
  void reportScreenLockToCaller(bool locked);

  // --- single-app mode (host_windows.cpp) ---
  // Ends single-app mode and puts the moved windows back: at once on the calling thread when runPass and the
  // screen is unlocked, and from the restore task for what is left. The target it ended, if any.
  std::optional<host_tools::ActiveSingleWindowTarget> endSingleAppMode(bool runPass);
  void schedulePendingWindowRestore(bool onlyIfIdle);
  void cancelPendingWindowRestore();
  void runRestoreAttempt(std::uint64_t generation, std::size_t attempt);
  // Sends "window.state_changed" to the caller (none: the session's).
  void notifyCallerWindowState(const peer_rpc::RemoteWindowStateResponse& state, std::optional<QString> caller);
  static QCoro::Task<HostRpcReply> windowList(std::shared_ptr<HostController> self, QByteArray params);
  static QCoro::Task<HostRpcReply> adaptPortrait(std::shared_ptr<HostController> self, QByteArray params);
  static QCoro::Task<HostRpcReply> focusWindow(std::shared_ptr<HostController> self, QByteArray params);
  static QCoro::Task<HostRpcReply> restoreDesktop(std::shared_ptr<HostController> self);
  static QCoro::Task<std::expected<host_tools::WindowManager::Focused, host_tools::WindowAdaptError>> focusOnWindowQueue(
      std::shared_ptr<HostController> self, host_tools::WindowManager::FocusRequest request);

  // --- requests (host_requests.cpp); the coroutines hold the controller ---
  struct Route;
  static const Route kRoutes[];
  std::unique_ptr<HostRpcRouter> makeRouter();
  static QCoro::Task<> runTransitionAndWait(std::shared_ptr<HostController> self, std::function<void()> op);
  // Runs fn on the window queue; its result on the main thread.
  template <class T>
  static QCoro::Task<std::optional<T>> onWindowQueue(std::shared_ptr<HostController> self, std::function<T()> fn);
  static QCoro::Task<HostRpcReply> displayList(std::shared_ptr<HostController> self);
  static QCoro::Task<HostRpcReply> selectDisplay(std::shared_ptr<HostController> self, QByteArray params);
  std::optional<std::uint32_t> validPinnedDisplayID();
  std::optional<std::vector<platform::CaptureDisplay>> queryDisplays();
  // The main display as last seen, for the display list when a query fails.
  void rememberMainDisplay(const std::vector<platform::CaptureDisplay>& displays);

  // --- capture (host_capture.cpp), on the capture queue ---
  void stopActiveCapture();
  void startCaptureForCurrentTarget();
  // The target's window as the capture lists it on screen; none without a target or when it is not shown.
  std::optional<platform::CaptureWindow> targetCaptureWindow();
  void startTargetWindowElseDisplay();
  void restartTargetWindow();
  // Marks a switch to a stream of windowId (0: a display) of that size and ends the running stream.
  void beginSwitch(std::uint32_t windowId, platform::CaptureRect windowFrame = {});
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
  // Any thread: the picture waits for the encoder on the media queue, where drainEncodeQueue() encodes it.
  void queueForEncoder(PendingPicture picture);
  void drainEncodeQueue();
  void encodePending(const PendingPicture& pending);
  void handleCapturedAudio(const platform::AudioSampleBuffer& buffer);
  void handleStreamStopped(std::uint64_t streamSerial, const std::string& error);
  void recoverStoppedStream(std::uint64_t streamSerial);
  void restartStoppedStream();

  bridge::ZVCoreService* core_;
  HostControllerParts parts_;
  HostHEVCEncoder encoder_;
  EncodeQueue encodeQueue_;

  // sessionLock: the session's identity and what peer requests set for it.
  mutable std::mutex sessionLock_;
  std::optional<QString> currentSessionId_;
  std::optional<platform::CaptureDisplay> knownMainDisplay_;
  std::optional<std::uint32_t> pinnedDisplayID_;
  bool audioStreamingEnabled_ = false;
  // The window-restore task (its attempts check the generation).
  std::uint64_t pendingRestoreGeneration_ = 0;
  bool pendingRestoreRunning_ = false;
  // The viewer's window focus waiting or running: a newer one, the session's end and the controller's end stop
  // it, so that a stale focus neither moves a window nor makes it the target, and requests cannot pile up.
  std::optional<std::stop_source> viewerFocusTask_;

  // Written by whichever thread runs the operation, read without a lock.
  std::atomic<std::uint32_t> activeCapturedDisplayID_{0};
  std::atomic<std::uint8_t> activeQualityPreset_{1};
  std::atomic<std::uint16_t> activeTargetFPS_{60};
  std::atomic<std::uint32_t> activeTargetKbps_{20000};
  std::atomic<bool> activeIsRelay_{false};
  std::atomic<std::uint16_t> activeWidth_{1920};
  std::atomic<std::uint16_t> activeHeight_{1080};
  std::atomic<bool> hostControlAllowed_{true};
  std::atomic<bool> streamRunning_{false};
  std::unique_ptr<QObject> observerContext_;

  // Media queue only.
  double lastLiveFrameUptime_ = 0;
  double expectedFreshFrameAfterUptime_ = 0;
  double lastPliUptime_ = 0;
  bool closed_ = false;  // close() ran
  bool isSwitchingStream_ = false;
  bool isCapturingFallbackFrame_ = false;
  std::uint32_t activeSingleWindowID_ = 0;
  platform::CaptureRect activeSingleWindowPointSize_;  // width 0 for a display stream
  HostAudioConverter audioConverter_;

  // Capture queue only: the running streams, and the serial number that tells a stream's own stop from a
  // later stream's.
  std::unique_ptr<platform::CaptureStream> stream_;
  std::uint64_t streamSerial_ = 0;
  std::unique_ptr<platform::AudioCaptureStream> audioStream_;

  // Between a stream's stop and its restart: set on the stream's thread, reset by the first good frame.
  std::mutex recoveryLock_;
  StreamRecoveryBackoff recoveryBackoff_;

  std::unique_ptr<HostInputInjector> injector_;
  std::unique_ptr<host_tools::WindowManager> windowManager_;
  // What following the local user keeps: the delayed reconcile, the local follow, the refused follow.
  std::unique_ptr<HostFocusFollow> focus_;
  // Who may call what; the session's caller it binds is where the host's notices go.
  HostCallerGate gate_;
  std::unique_ptr<HostScreenLock> screenLock_;
  // Main thread; the capture reads its window numbers from any thread.
  std::unique_ptr<host_tools::PrivacyShieldController> shield_;
  host_tools::TaskOutputWatcher taskWatcher_;
  std::vector<std::unique_ptr<host_tools::HostToolHandler>> tools_;
  std::unique_ptr<HostRpcRouter> router_;
  // The controller's queues, from the parts' factory.
  struct Queues {
    std::unique_ptr<support::SerialQueue> media, window, restore, still, input, lock;
  };
  static HostControllerParts withPlainQueues(HostControllerParts parts);
  static Queues makeQueues(const QueueFactory& make);
  Queues queues_ = makeQueues(parts_.makeQueue);
  support::SerialQueue& mediaQueue_ = *queues_.media;
  // Focusing, fitting and following windows, which wait for the window manager; the window-restore task.
  support::SerialQueue& windowQueue_ = *queues_.window;
  support::SerialQueue& restoreQueue_ = *queues_.restore;
  support::SerialQueue& stillQueue_ = *queues_.still;
  support::SerialQueue& inputQueue_ = *queues_.input;
  // The automatic lock after a session end waits here, off the core's and the main thread.
  support::SerialQueue& lockQueue_ = *queues_.lock;
  // Stream starts and stops; a transition left behind ends whatever stream switch was under way.
  bool onCurrentCaptureQueue() const { return transitions_->onCurrentQueue(); }
  std::unique_ptr<CaptureTransitions> transitions_;
  // The watchdog's timer on the media queue, its ticks' record and the status they report.
  std::unique_ptr<HostWatchdogTimer> watchdog_;
};

}  // namespace zv::app::host
