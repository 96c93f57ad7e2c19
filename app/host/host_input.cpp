// The viewer's input on the host: each event is queued on the input queue in arrival order and injected there
// only while a session is active and remote control is allowed (checked when its turn comes), with the waits a
// button needs so that the desktop sees a press where the pointer is and a click that is not too short. A pointer
// move that finds the queue idle is injected at once on the thread it came on: no hand-over for the common case.
#include <cmath>

#include "app/host/host_controller.hpp"

namespace zv::app::host {
namespace {

using std::chrono::microseconds;

constexpr double kWarpDistance = 0.5;
constexpr double kSettleDistance = 2.0;
constexpr microseconds kSettleAfterWarp{3000};
constexpr microseconds kSettleAfterWarpWithMenu{8000};
constexpr double kLeftHold = 0.008;
constexpr double kLeftHoldWithMenu = 0.014;
constexpr microseconds kMinimumHoldWait{1000};
constexpr std::chrono::milliseconds kLockedScreenStillDelays[] = {std::chrono::milliseconds(60),
                                                                  std::chrono::milliseconds(200)};
constexpr std::uint16_t kNoKeyCode = 0xffff;

// The desktop's shortcuts for leaving an application: control with left, right or up (workspaces), command
// with tab or the grave accent, and option (Alt) with tab, the Linux desktop's own application switcher.
bool isSwitchShortcut(std::uint16_t keyCode, std::uint8_t modifiers) {
  enum : std::uint16_t { kTab = 48, kGrave = 50, kLeft = 123, kRight = 124, kUp = 126 };
  if ((modifiers & 0x11) && (keyCode == kLeft || keyCode == kRight || keyCode == kUp)) return true;
  if ((modifiers & 0x88) && (keyCode == kTab || keyCode == kGrave)) return true;
  return (modifiers & 0x44) && keyCode == kTab;
}

}  // namespace

void HostController::dispatchInput(std::function<void()> inject, Dispatch how) {
  auto job = [this, inject = std::move(inject)] {
    if (isInputAllowed()) inject();
  };
  if (how == Dispatch::atOnceWhenIdle) {
    inputQueue_.runOrPost(std::move(job));
  } else {
    inputQueue_.post(std::move(job));
  }
}

bool HostController::isInputAllowed() const { return sessionActive() && hostControlAllowed_.load(); }


void HostController::injectAbsolutePointer(std::uint16_t x, std::uint16_t y) {
  dispatchInput([this, x, y] { injector_->moveAbsolute(x, y); }, Dispatch::atOnceWhenIdle);
}

void HostController::injectRelativePointer(std::int16_t dx, std::int16_t dy) {
  dispatchInput([this, dx, dy] { injector_->moveRelative(dx, dy); }, Dispatch::atOnceWhenIdle);
}

void HostController::injectScroll(std::int16_t dx, std::int16_t dy, bool isPrecise) {
  if (dx == 0 && dy == 0) return;
  dispatchInput([this, dx, dy, isPrecise] {
    enforceTargetFocus();
    injector_->scroll(dx, dy, isPrecise);
  });
}

void HostController::injectMouseButton(std::uint8_t button, bool isDown, bool hasPosition, std::uint16_t x,
                                       std::uint16_t y, std::uint8_t clickCount) {
  dispatchInput([=, this] { injectButton(button, isDown, hasPosition, x, y, clickCount); });
}

void HostController::injectKey(std::uint16_t macKeyCode, std::uint16_t /*hidUsage*/, bool isDown,
                               std::uint8_t modifiers) {
  dispatchInput([=, this] {
    // A switch shortcut is the user leaving the streamed application: it is not pulled back for a while.
    if (isSwitchShortcut(macKeyCode, modifiers)) {
      injector_->suppressFocusEnforcement();
    } else if (isDown && macKeyCode != kNoKeyCode) {
      enforceTargetFocus();
    }
    injector_->postKey(macKeyCode, isDown, modifiers);
    if (!isDown && screenLocked()) scheduleLockedScreenFallbackFrames();
  });
}

void HostController::injectText(const QString& text) {
  if (text.isEmpty()) return;
  dispatchInput([this, text] {
    enforceTargetFocus();
    injector_->typeText(text);
    if (screenLocked()) scheduleLockedScreenFallbackFrames();
  });
}

void HostController::enforceTargetFocus() {
  const double now = parts_.uptime();
  // Not while a context menu may be open or the user just switched away, and at most every 0.45 s.
  const auto target = injector_->withState([&](HostInputInjector::State& s) -> std::optional<std::int32_t> {
    if (!s.targetOwnerPID || now < s.contextMenuLikelyOpenUntil || now < s.focusEnforcementSuppressedUntil)
      return std::nullopt;
    if ((s.observedFrontmostPID >= 1 && s.observedFrontmostPID == *s.targetOwnerPID) ||
        now - s.lastTargetFocusEnforceUptime < kFocusEnforceSpacing)
      return std::nullopt;
    s.lastTargetFocusEnforceUptime = now;
    return s.targetOwnerPID;
  });
  if (!target || *target < 1 || screenLocked()) return;
  const std::int32_t frontmost = windowManager_->frontmostPid();
  if (frontmost == 0) return;
  injector_->withState([&](HostInputInjector::State& s) { s.observedFrontmostPID = frontmost; });
  // Another application took the front (a panel, a notification's window): the streamed one comes back first,
  // so that the press, the keys or the wheel land in it.
  if (frontmost == *target || !windowManager_->regularAppNames().contains(frontmost)) return;
  injector_->withState([&](HostInputInjector::State& s) { s.observedFrontmostPID = *target; });
  windowManager_->bringAppToFront(*target, {});
}

void HostController::injectButton(std::uint8_t button, bool isDown, bool hasPosition, std::uint16_t x,
                                  std::uint16_t y, std::uint8_t clickCount) {
  injector_->declareUserActivity();
  if (isDown) enforceTargetFocus();
  const auto area = injector_->targetBounds();
  const double now = parts_.uptime();
  struct Step {
    CursorPoint prev, next;
    double lastLeftDown, menuUntil;
    HostInputInjector::ButtonEvent event;
  };
  const Step step = injector_->withState([&](HostInputInjector::State& s) {
    Step st{s.cursorPos, s.cursorPos, s.lastLeftDownUptime, s.contextMenuLikelyOpenUntil, {}};
    if (hasPosition) {
      st.next = {area.x + x / 65535.0 * area.width, area.y + y / 65535.0 * area.height};
      s.cursorPos = st.next;
    }
    st.event = HostInputInjector::mouseEventKind(s, button, isDown, now);
    return st;
  });
  const bool menuOpen = step.menuUntil > now;
  const double distance = std::hypot(step.next.x - step.prev.x, step.next.y - step.prev.y);
  if (isDown) {
    // A press lands where the viewer pressed: the pointer goes there first and gets a moment to arrive.
    if (menuOpen || distance > kWarpDistance) {
      injector_->warpTo(step.next);
      if (menuOpen) {
        parts_.sleep(kSettleAfterWarpWithMenu);
      } else if (distance > kSettleDistance) {
        parts_.sleep(kSettleAfterWarp);
      }
    }
  } else {
    // A release lands where the viewer released too: moves travel unreliably and may be lost, the button does
    // not, so a drag whose last move was lost still ends where it was let go.
    if (distance > kWarpDistance) injector_->warpTo(step.next);
    if (step.event.button == platform::MouseButton::Left) {
      // A left click shorter than the desktop takes for one is stretched to the hold time.
      const double hold = menuOpen ? kLeftHoldWithMenu : kLeftHold;
      const double held = now - step.lastLeftDown;
      if (held < hold) {
        const auto rest = microseconds(static_cast<std::int64_t>(std::llround((hold - held) * 1e6)));
        parts_.sleep(std::max(rest, kMinimumHoldWait));
      }
    }
  }
  // X counts clicks itself from the timing of presses; the viewer's click count is not carried.
  (void)clickCount;
  injector_->postButton(step.event.button, step.event.down);
  if (!isDown && screenLocked()) scheduleLockedScreenFallbackFrames();
}

void HostController::scheduleLockedScreenFallbackFrames() {
  for (const auto delay : kLockedScreenStillDelays) {
    mediaQueue_.postAfter(delay, [this] { requestFallbackFrameIfStale(); });
  }
}

}  // namespace zv::app::host
