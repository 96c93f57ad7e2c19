#pragma once
// WindowManager: single-app mode on the host. It streams one application window to the viewer instead of a
// display and fits that window to the viewer's shape, and remembers what that needs: the window streamed now
// (the active target), the geometry of every window it moved before it first moved it, which of them still have
// to be put back, the viewer's last viewport, and the markers that tell the application switches it caused from
// the local user's own.
//
// One per host controller. Its lock guards its state only (State below, which the controller reads and writes
// through withState()); it is never held across a window-manager request, a wait or another lock. The
// operations run on the caller's thread and block while the window manager answers: callers keep them off the
// main thread. Its parts, one file each: state, the window list, ending single-app mode and the restore passes
// (window_manager.cpp); the window look-ups (window_lookup.cpp); fitting and the settle wait
// (window_fitting.cpp); focusing a window and activating its application (window_focus.cpp).
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

#include <QString>

#include "app/peer_rpc/peer_rpc_records.hpp"
#include "app/host_tools/window_enumeration.hpp"
#include "app/platform/input_injection/input_injection.hpp"
#include "app/platform/screen_capture/screen_capture.hpp"
#include "app/platform/workspace/window_control.hpp"

namespace zv::app::host_tools {

using WindowNumbers = std::set<std::uint32_t>;

struct ActiveSingleWindowTarget {
  std::uint32_t windowID = 0;
  std::int32_t pid = 0;
  QString appName;
  QString windowTitle;
  WindowFrame screenBounds;  // as last measured
};

// A window as it was before the manager first fitted it (for a full-screen or maximised window: after it left
// that state, with the states to return to).
struct SavedWindowGeometry {
  std::uint32_t windowID = 0;
  std::int32_t pid = 0;
  WindowFrame original;
  platform::WindowStates nativeStates;
  QString windowTitle;
  int restoreAttempts = 0;  // restore passes that have tried it
  bool wasNativeFullScreen() const { return nativeStates.any(); }
};

// A failure of focusing or fitting; only the message reaches the viewer.
struct WindowAdaptError {
  int code = 0;  // as the HTTP status numbers: 404 no window
  QString message;
  bool cancelled = false;
};

struct WindowManagerParts {
  std::shared_ptr<platform::WindowControl> windows;
  std::shared_ptr<platform::ScreenCapture> capture;  // the displays, and the windows as the capture sees them
  std::function<bool()> isScreenLocked;              // none: never locked
  std::function<std::optional<platform::DesktopPoint>()> pointer;  // none: unknown
  std::function<double()> uptime;                                   // seconds, monotonic
  std::function<void(std::chrono::milliseconds)> sleep;
  std::int32_t ownPid = 0;  // 0: this process
};

class WindowManager {
 public:
  struct State {
    std::map<std::uint32_t, SavedWindowGeometry> savedFrames;  // an entry, once there, is not replaced
    std::map<std::uint32_t, SavedWindowGeometry> pendingRestoreFrames;
    std::optional<std::uint32_t> pendingRestorePriorityWindowID;  // restored after every other pending window
    std::optional<ActiveSingleWindowTarget> activeTarget;         // none outside single-app mode
    double lastViewportWidthPt = 393;
    double lastViewportHeightPt = 740;
    // The programmatic-switch markers.
    double lastProgrammaticSwitchUptime = 0;
    std::optional<std::int32_t> pendingProgrammaticPID;
    std::int32_t observedFrontmostPID = 0;  // only values above 0 are stored
  };

  struct FocusRequest {
    std::optional<std::uint32_t> windowId;
    std::optional<std::int32_t> pid;  // given by the host's follow only
    bool keepPortraitFit = false;
    WindowNumbers excluded;
    bool followsFrontmostApp = false;  // give up when another application comes to the front meanwhile
    double viewportWidthPt = 393;
    double viewportHeightPt = 740;
  };
  struct Focused {
    peer_rpc::RemoteWindowStateResponse state;
    std::int32_t pid = 0;  // the window's application
    std::optional<platform::CaptureWindow> captureWindow;  // a fitted window as the capture sees it
  };

  explicit WindowManager(WindowManagerParts parts);

  template <class Fn>
  auto withState(Fn&& fn) {
    std::lock_guard lock(lock_);
    return fn(state_);
  }
  bool inSingleAppMode() { return withState([](State& s) { return s.activeTarget.has_value(); }); }

  // "window.list": the front-most window of every application on screen, the target's (preferActiveTarget)
  // or the frontmost application's first, at most 12, no thumbnails.
  peer_rpc::RemoteWindowListResponse listWindows(const WindowNumbers& excluded, bool preferActiveTarget);
  // Ends single-app mode: the saved windows are queued to be put back, and put back at once unless the screen
  // is locked. The target it ended, if any.
  std::optional<ActiveSingleWindowTarget> leaveSingleAppMode(bool isScreenLocked);
  // The caller's description of the desktop once single-app mode ended (with the target it ended): it reads the
  // displays, so only a reply that goes out asks for it.
  peer_rpc::RemoteWindowStateResponse desktopState(const std::optional<ActiveSingleWindowTarget>& ended);
  peer_rpc::RemoteWindowStateResponse restoreDesktop(bool isScreenLocked) {
    return desktopState(leaveSingleAppMode(isScreenLocked));
  }
  // One restore pass; true when no window is left pending.
  bool applyPendingRestores();
  struct TargetFrame {
    WindowFrame frame;
    bool seen = false;  // read from the window now; else the last frame known of it
  };
  // The target window's frame now (stored as its bounds), its last known frame when it cannot be read, or none
  // without a target.
  std::optional<TargetFrame> currentTarget();
  // Brings a window to the front and, with keepPortraitFit, fits it to the viewport and makes it the target.
  std::expected<Focused, WindowAdaptError> focusWindow(const FocusRequest& request, std::stop_token stop);

  // --- look-ups (window_lookup.cpp), stateless ---
  std::optional<WindowFrame> windowBounds(std::uint32_t windowID);
  // The display of the application's front window, else of its first window of at least 200 x 140, else of
  // any such window, else under the pointer, else the main display; none only when no display can be read.
  std::optional<std::uint32_t> preferredDisplayID(std::optional<std::int32_t> pid);
  std::optional<CandidateMeta> bestCandidateWindow(std::int32_t pid, const WindowNumbers& excluded);
  std::optional<FrontWindow> frontWindowGeometry(std::int32_t pid);
  // The owner of the first qualifying on-screen window among pids.
  std::optional<std::int32_t> frontmostOwnerPID(const std::set<std::int32_t>& pids, const WindowNumbers& excluded);
  std::optional<peer_rpc::RemoteWindowItem> windowItem(std::uint32_t windowID, const WindowNumbers& excluded);
  std::optional<peer_rpc::RemoteWindowItem> candidateItem(std::int32_t pid, const WindowNumbers& excluded);
  // The applications with a managed window (other than this process), by pid, with their names.
  std::map<std::int32_t, QString> regularAppNames();
  // The application of the active window; 0 when none.
  std::int32_t frontmostPid();
  // Activates the application's best window unless it is in front already; whether it is in front now.
  bool bringAppToFront(std::int32_t pid, const WindowNumbers& excluded);

  // --- fitting (window_fitting.cpp) ---
  // Moves and resizes the window to the viewer's shape on its display; the size it ends up with.
  WindowFrame fitWindow(std::uint32_t windowID, const WindowFrame& currentFrame, double viewportWidthPt,
                        double viewportHeightPt);
  struct Settled {
    std::optional<platform::CaptureWindow> window;
    WindowFrame frame;
  };
  // Waits until the capture reports the fitted window at its new size and still; fails when the capture's
  // window list cannot be read.
  std::expected<Settled, std::string> awaitSettledCaptureWindow(std::uint32_t windowID, std::int32_t pid,
                                                                std::optional<WindowFrame> expectedSize,
                                                                const WindowFrame& frameBeforeFit);

  std::int32_t ownPid() const { return parts_.ownPid; }

 private:
  std::optional<platform::DesktopWindow> desktopWindow(std::uint32_t windowID);
  std::optional<std::vector<platform::CaptureDisplay>> displays();
  bool screenLocked() const { return parts_.isScreenLocked && parts_.isScreenLocked(); }
  void markProgrammaticSwitch(State& s) { s.lastProgrammaticSwitchUptime = parts_.uptime(); }

  // --- focus (window_focus.cpp) ---
  std::expected<peer_rpc::RemoteWindowItem, WindowAdaptError> chooseWindow(const FocusRequest& request,
                                                                           std::stop_token stop);
  void activateApp(std::int32_t pid, std::optional<std::uint32_t> window, const WindowNumbers& excluded);
  bool isAppFrontmost(std::int32_t pid, const WindowNumbers& excluded);
  // Leaves full screen and maximised states; the states it left.
  platform::WindowStates leaveNativeFullScreen(std::uint32_t windowID);
  void saveGeometryOnce(const peer_rpc::RemoteWindowItem& item, const platform::WindowStates& nativeStates);
  void endProgrammaticSwitch();

  WindowManagerParts parts_;
  std::mutex lock_;
  State state_;
};

}  // namespace zv::app::host_tools
