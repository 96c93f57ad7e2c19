#include "app/host/host_input_injector.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "app/platform/input_injection/key_codes.hpp"

namespace zv::app::host {
namespace {

constexpr double kNormalisedMax = 65535.0;
constexpr double kContextMenuWindow = 12.0;
constexpr std::uint16_t kNoKeyCode = 0xffff;

bool usable(const std::optional<platform::CaptureRect>& r) { return r && r->width > 10 && r->height > 10; }

bool contains(const platform::CaptureRect& r, CursorPoint p) {
  return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

CursorPoint centreOf(const platform::CaptureRect& r) { return {r.x + r.width / 2.0, r.y + r.height / 2.0}; }

// Whole wheel steps out of an accumulated delta, keeping the rest.
int takeSteps(double& remainder, double delta) {
  remainder += delta;
  const double steps = std::trunc(remainder);
  remainder -= steps;
  return static_cast<int>(steps);
}

}  // namespace

platform::DesktopPoint toDesktop(CursorPoint p, const platform::CaptureRect& area) {
  const auto clampTo = [](double v, int lo, int len) {
    return std::clamp(static_cast<int>(std::lround(v)), lo, lo + std::max(len, 1) - 1);
  };
  return {clampTo(p.x, area.x, area.width), clampTo(p.y, area.y, area.height)};
}

HostInputInjector::HostInputInjector(std::shared_ptr<platform::InputInjection> device, std::function<double()> uptime,
                                     std::shared_ptr<platform::DesktopActivity> activity)
    : device_(std::move(device)), uptime_(std::move(uptime)), activity_(std::move(activity)) {}

platform::CaptureRect HostInputInjector::boundsOf(const State& s) {
  if (usable(s.customTargetBounds)) return *s.customTargetBounds;
  if (usable(s.activeDisplay)) return *s.activeDisplay;
  if (s.mainDisplay) return *s.mainDisplay;
  return {0, 0, 1, 1};
}

platform::CaptureRect HostInputInjector::targetBounds() {
  return withState([](State& s) { return boundsOf(s); });
}

void HostInputInjector::updateDisplays(const platform::CaptureRect& active, const platform::CaptureRect& main) {
  withState([&](State& s) {
    const bool changed = !s.activeDisplay || !(*s.activeDisplay == active);
    s.activeDisplay = active;
    s.mainDisplay = main;
    if (changed && !s.customTargetBounds && usable(s.activeDisplay) && !contains(active, s.cursorPos)) {
      s.cursorPos = centreOf(active);
    }
  });
}

void HostInputInjector::setTargetWindow(const platform::CaptureRect& frame, std::optional<std::int32_t> ownerPid) {
  withState([&](State& s) {
    s.customTargetBounds = frame;
    s.targetOwnerPID = ownerPid;
    if (!contains(frame, s.cursorPos)) s.cursorPos = centreOf(frame);
  });
}

void HostInputInjector::setActiveDisplay(const platform::CaptureRect& display) {
  const CursorPoint centre = centreOf(display);
  withState([&](State& s) {
    s.activeDisplay = display;
    s.cursorPos = centre;
  });
  device_->moveTo(toDesktop(centre, display));
}

void HostInputInjector::moveAbsolute(std::uint16_t x, std::uint16_t y) {
  declareUserActivity();
  const auto [p, area] = withState([&](State& s) {
    const auto area = boundsOf(s);
    s.cursorPos = {area.x + x / kNormalisedMax * area.width, area.y + y / kNormalisedMax * area.height};
    return std::pair{s.cursorPos, area};
  });
  device_->moveTo(toDesktop(p, area));
}

void HostInputInjector::moveRelative(std::int16_t dx, std::int16_t dy) {
  declareUserActivity();
  const auto [p, area] = withState([&](State& s) {
    const auto area = boundsOf(s);
    // Sixteenths of a pixel: whole pixels move the cursor, the rest waits for the next move.
    const int px = takeSteps(s.relativeRemainderX, dx / 16.0);
    const int py = takeSteps(s.relativeRemainderY, dy / 16.0);
    const auto last = toDesktop({area.x + area.width - 1.0, area.y + area.height - 1.0}, area);
    s.cursorPos = {std::clamp(s.cursorPos.x + px, double(area.x), double(last.x)),
                   std::clamp(s.cursorPos.y + py, double(area.y), double(last.y))};
    return std::pair{s.cursorPos, area};
  });
  device_->moveTo(toDesktop(p, area));
}

void HostInputInjector::suppressFocusEnforcement() {
  const double until = uptime_() + kFocusEnforcementPause;
  withState([&](State& s) { s.focusEnforcementSuppressedUntil = std::max(s.focusEnforcementSuppressedUntil, until); });
}

void HostInputInjector::scroll(std::int16_t dx, std::int16_t dy, bool isPrecise) {
  if (dx == 0 && dy == 0) return;
  declareUserActivity();
  // Line deltas are wheel steps; precise (pixel) deltas add up to steps.
  const auto [sx, sy, aim] = withState([&](State& s) {
    std::optional<std::pair<CursorPoint, platform::CaptureRect>> aim;
    if (const auto& w = s.customTargetBounds; w && w->width > 20 && w->height > 20) {
      const double insetX = std::min(w->width * 0.1, 16.0);
      const double insetY = std::min(w->height * 0.1, 24.0);
      const bool inside = s.cursorPos.x >= w->x + insetX && s.cursorPos.x <= w->x + w->width - insetX &&
                          s.cursorPos.y >= w->y + insetY && s.cursorPos.y <= w->y + w->height - insetY;
      if (!inside) {
        s.cursorPos = centreOf(*w);
        aim = std::pair{s.cursorPos, *w};
      }
    }
    const double scale = isPrecise ? 1.0 / kScrollPixelsPerStep : 1.0;
    return std::tuple{takeSteps(s.scrollRemainderX, dx * scale), takeSteps(s.scrollRemainderY, dy * scale), aim};
  });
  if (aim) device_->moveTo(toDesktop(aim->first, aim->second));
  if (sx != 0 || sy != 0) device_->scroll(sx, sy);
}

void HostInputInjector::postKey(std::uint16_t keyCode, bool isDown, std::uint8_t modifiers) {
  declareUserActivity();
  if (keyCode == kNoKeyCode) return;
  // The modifier byte holds for this key: modifiers it names that are not held are pressed around the press.
  std::vector<std::uint16_t> extra;
  withState([&](State& s) {
    if (isDown && !platform::isModifierKeyCode(keyCode)) {
      for (const auto& m : platform::kModifierKeys) {
        if ((modifiers & m.mask) == 0) continue;
        const bool held = s.heldKeys.contains(m.keyCode) || s.heldKeys.contains(m.rightKeyCode);
        if (!held) extra.push_back(m.keyCode);
      }
    }
    if (isDown) {
      s.heldKeys.insert(keyCode);
    } else {
      s.heldKeys.erase(keyCode);
    }
  });
  for (auto k : extra) device_->key(k, true);
  device_->key(keyCode, isDown);
  for (auto it = extra.rbegin(); it != extra.rend(); ++it) device_->key(*it, false);
}

void HostInputInjector::typeText(const QString& text) {
  declareUserActivity();
  if (!text.isEmpty()) device_->typeText(text.toStdU32String());
}

void HostInputInjector::warpTo(CursorPoint p) {
  const auto area = targetBounds();
  device_->moveTo(toDesktop(p, area));
}

void HostInputInjector::postButton(platform::MouseButton button, bool down) { device_->button(button, down); }

void HostInputInjector::releaseAllButtons() {
  const auto [pressed, p, area] = withState([](State& s) {
    auto pressed = s.pressedButtons;
    s.pressedButtons.clear();
    s.contextMenuLikelyOpenUntil = 0;
    return std::tuple{pressed, s.cursorPos, boundsOf(s)};
  });
  if (pressed.empty()) return;
  device_->moveTo(toDesktop(p, area));
  for (auto b : pressed) device_->button(b, false);
}

void HostInputInjector::declareUserActivity(bool force) {
  const double now = uptime_();
  const bool due = withState([&](State& s) {
    if (!force && s.lastUserActivityUptime > 0 && now - s.lastUserActivityUptime < kUserActivitySpacing) return false;
    s.lastUserActivityUptime = now;
    return true;
  });
  if (due && activity_) activity_->declareUserActivity();
}

HostInputInjector::ButtonEvent HostInputInjector::mouseEventKind(State& s, std::uint8_t button, bool isDown,
                                                                 double uptime) {
  const platform::MouseButton b = button == 0   ? platform::MouseButton::Left
                                  : button == 1 ? platform::MouseButton::Right
                                                : platform::MouseButton::Middle;
  if (isDown) {
    s.pressedButtons.insert(b);
  } else {
    s.pressedButtons.erase(b);
  }
  if (b == platform::MouseButton::Left && isDown) s.lastLeftDownUptime = uptime;
  if (b == platform::MouseButton::Right && !isDown) s.contextMenuLikelyOpenUntil = uptime + kContextMenuWindow;
  if (b == platform::MouseButton::Left && !isDown) s.contextMenuLikelyOpenUntil = 0;
  return {b, isDown};
}

}  // namespace zv::app::host
