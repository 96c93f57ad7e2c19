#include "app/client_view/canvas_input.hpp"

#include <cstdlib>

#include "app/client_view/key_map.hpp"

namespace zv::app::client_view {
namespace {

constexpr std::uint8_t kLockCombination = 0x04 | 0x08;  // option and command

std::optional<std::pair<double, double>> coords(std::optional<NormPoint> at) {
  if (!at) return std::nullopt;
  return std::pair{at->x, at->y};
}

}  // namespace

void CanvasInput::setViewOnly(bool on) {
  if (on && !viewOnly_) releaseAll();
  viewOnly_ = on;
}

void CanvasInput::pointerMoved(std::optional<NormPoint> at, bool onlyMiddleHeld) {
  if (viewOnly_ || locked_ || !at || onlyMiddleHeld) return;
  out_.sendMouseNorm(at->x, at->y);
}

void CanvasInput::pointerMovedBy(double dx, double dy) {
  if (viewOnly_ || !locked_) return;
  out_.sendMouseRelative(dx, dy);
}

void CanvasInput::button(MouseButton b, bool pressed, std::optional<NormPoint> at, int clickCount) {
  if (viewOnly_) return;
  const int count = b == MouseButton::middle ? 1 : std::max(clickCount, 1);
  out_.sendMouseButton(static_cast<std::uint8_t>(b), pressed, locked_ ? std::nullopt : coords(at),
                       static_cast<std::uint8_t>(std::min(count, 255)));
  if (pressed) {
    buttonsDownAtHost_.insert(b);
  } else {
    buttonsDownAtHost_.erase(b);
  }
}

void CanvasInput::scroll(double dx, double dy, bool pixelPrecise) {
  if (viewOnly_) return;
  out_.sendScroll(dx, dy, pixelPrecise);
}

void CanvasInput::key(std::uint32_t xKeycode, bool pressed, bool autoRepeat, const QString& text) {
  if (viewOnly_) return;
  const auto code = keyCodeForXKeycode(xKeycode);
  if (!code) {
    if (pressed && !text.isEmpty() && text.front().isPrint()) out_.sendText(text);
    return;
  }
  if (modifierBitOfKeyCode(*code) != 0 || *code == kCapsLockKeyCode) {
    if (!autoRepeat) modifierChanged(*code, pressed);
    return;
  }
  if (pressed && *code == kFKeyCode && (activeModMask_ & kLockCombination) == kLockCombination) {
    locked_ = !locked_;
    if (onLockToggled) onLockToggled(locked_);
    return;
  }
  if (!pressed && autoRepeat) return;  // the release half of a repeat: the key is still down
  sendKey(*code, pressed, activeModMask_);
}

bool isToolbarCombination(std::uint32_t xKeycode, bool altHeld, bool superHeld) {
  return altHeld && superHeld && keyCodeForXKeycode(xKeycode) == kTKeyCode;
}

void CanvasInput::modifierChanged(std::uint16_t code, bool pressed) {
  // Caps lock reports its change once, on the press; its release carries nothing.
  if (code == kCapsLockKeyCode && !pressed) return;
  if (pressed) {
    modifierKeysDown_.insert(code);
  } else {
    modifierKeysDown_.erase(code);
  }
  std::uint8_t mask = 0;
  for (const std::uint16_t held : modifierKeysDown_) mask |= modifierBitOfKeyCode(held);
  const std::uint8_t bit = modifierBitOfKeyCode(code);
  // A modifier counts as down while its flag is set (either side); any other key only when the mask grew.
  const bool down = bit != 0 ? (mask & bit) != 0 : mask > activeModMask_;
  activeModMask_ = mask;
  sendKey(code, down, mask);
}

void CanvasInput::sendKey(std::uint16_t code, bool pressed, std::uint8_t mask) {
  out_.sendMacKeyCode(code, pressed, mask);
  if (pressed) {
    keysDownAtHost_.insert(code);
  } else {
    keysDownAtHost_.erase(code);
  }
}

void CanvasInput::typeText(const QString& text, bool pressReturn) {
  if (viewOnly_) return;
  if (!text.isEmpty()) out_.sendText(text);
  if (!pressReturn) return;
  out_.sendMacKeyCode(kReturnKeyCode, true, activeModMask_);
  out_.sendMacKeyCode(kReturnKeyCode, false, activeModMask_);
}

void CanvasInput::releaseAll() {
  // Ordinary keys first, with the mask still in force, then the modifiers, then the buttons.
  for (const std::uint16_t code : keysDownAtHost_) {
    if (modifierBitOfKeyCode(code) == 0) out_.sendMacKeyCode(code, false, activeModMask_);
  }
  for (const std::uint16_t code : keysDownAtHost_) {
    if (modifierBitOfKeyCode(code) != 0) out_.sendMacKeyCode(code, false, 0);
  }
  for (const MouseButton b : buttonsDownAtHost_) out_.sendMouseButton(static_cast<std::uint8_t>(b), false, std::nullopt, 1);
  keysDownAtHost_.clear();
  buttonsDownAtHost_.clear();
  modifierKeysDown_.clear();
  activeModMask_ = 0;
}

int ClickCounter::press(MouseButton button, std::int64_t timeMs, int x, int y) {
  const bool again = last_ == button && timeMs - lastTime_ <= intervalMs_ && std::abs(x - lastX_) <= slop_ &&
                     std::abs(y - lastY_) <= slop_;
  count_ = again ? count_ + 1 : 1;
  last_ = button;
  lastTime_ = timeMs;
  lastX_ = x;
  lastY_ = y;
  return count_;
}

int ClickCounter::release(MouseButton button) const { return last_ == button ? count_ : 1; }

}  // namespace zv::app::client_view
