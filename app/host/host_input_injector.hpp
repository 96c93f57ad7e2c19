#pragma once
// The host's input injector: turns the viewer's input (positions normalised over the target area, relative moves
// in sixteenths of a pixel, wheel deltas, key codes with a modifier byte, text) into posted desktop input, and
// keeps what that needs: the cursor position it last set, the area positions map to, the button state, and the
// times the button rules and the watchdog read. Its lock guards that state only; nothing is posted under it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include <QString>

#include "app/platform/input_injection/desktop_activity.hpp"
#include "app/platform/input_injection/input_injection.hpp"
#include "app/platform/screen_capture/screen_capture.hpp"

namespace zv::app::host {

struct CursorPoint {
  double x = 0;
  double y = 0;
};

class HostInputInjector {
 public:
  // What the lock guards.
  struct State {
    CursorPoint cursorPos;
    std::optional<platform::CaptureRect> customTargetBounds;  // the streamed window; none: the display
    std::optional<std::int32_t> targetOwnerPID;
    std::int32_t observedFrontmostPID = 0;
    double lastLeftDownUptime = 0;
    double contextMenuLikelyOpenUntil = 0;
    double lastUserActivityUptime = 0;
    double focusEnforcementSuppressedUntil = 0;
    double lastTargetFocusEnforceUptime = 0;
    std::optional<platform::CaptureRect> activeDisplay;
    std::optional<platform::CaptureRect> mainDisplay;
    std::set<platform::MouseButton> pressedButtons;
    std::set<std::uint16_t> heldKeys;
    double relativeRemainderX = 0;
    double relativeRemainderY = 0;
    double scrollRemainderX = 0;
    double scrollRemainderY = 0;
  };

  // activity: where a user's activity is declared; none: nowhere.
  HostInputInjector(std::shared_ptr<platform::InputInjection> device, std::function<double()> uptime,
                    std::shared_ptr<platform::DesktopActivity> activity = {});

  // Runs fn with the state under the lock.
  template <class Fn>
  auto withState(Fn&& fn) {
    std::lock_guard lock(lock_);
    return fn(state_);
  }

  // Focus enforcement pauses for kFocusEnforcementPause from now (a later pause never shortens one running).
  void suppressFocusEnforcement();
  static constexpr double kFocusEnforcementPause = 1.2;

  void moveAbsolute(std::uint16_t x, std::uint16_t y);
  void moveRelative(std::int16_t dx, std::int16_t dy);
  // With a streamed window, a pointer outside its inner part (the edges, up to 16 pixels at the sides and 24 at
  // the top and bottom, held back) goes to its centre first, so that the wheel turns in it.
  void scroll(std::int16_t dx, std::int16_t dy, bool isPrecise);
  // Key code 0xFFFF (a key the viewer's table lacks) is ignored.
  void postKey(std::uint16_t keyCode, bool isDown, std::uint8_t modifiers);
  void typeText(const QString& text);
  // Moves the pointer there (the warp) without a button.
  void warpTo(CursorPoint p);
  void postButton(platform::MouseButton button, bool down);
  void releaseAllButtons();
  // Tells the desktop that a user is active, at most once per 1.2 s unless forced (a lock change); every input
  // operation begins with one.
  void declareUserActivity(bool force = false);
  static constexpr double kUserActivitySpacing = 1.2;

  // The area normalised positions span: the streamed window when set and larger than 10 x 10, else the active
  // display when larger than 10 x 10, else the main display.
  platform::CaptureRect targetBounds();
  // The display a display stream shows and the main display; the stored cursor moves into the active display
  // when it left it (the pointer itself does not move).
  void updateDisplays(const platform::CaptureRect& active, const platform::CaptureRect& main);
  // The streamed window: positions map into it; the stored cursor moves to its centre when outside it (the
  // pointer itself does not move).
  void setTargetWindow(const platform::CaptureRect& frame, std::optional<std::int32_t> ownerPid);
  // The input display: the cursor moves to its centre.
  void setActiveDisplay(const platform::CaptureRect& display);

  struct ButtonEvent {
    platform::MouseButton button;
    bool down;
  };
  // Called with the lock held (inside withState): the event for the viewer's button (0 left, 1 right, other
  // middle), recording it as pressed or released; a left press stores the time, a right release opens the
  // context-menu window for 12 s and a left release closes it.
  static ButtonEvent mouseEventKind(State& s, std::uint8_t button, bool isDown, double uptime);

  static constexpr double kScrollPixelsPerStep = 16;

 private:
  static platform::CaptureRect boundsOf(const State& s);
  std::shared_ptr<platform::InputInjection> device_;
  std::function<double()> uptime_;
  std::shared_ptr<platform::DesktopActivity> activity_;
  std::mutex lock_;
  State state_;
};

platform::DesktopPoint toDesktop(CursorPoint p, const platform::CaptureRect& area);

}  // namespace zv::app::host
