#pragma once
// The canvas's input rules, apart from any widget: what a pointer, button, wheel or key event of the local
// desktop becomes towards the host. Positions arrive already mapped onto the picture; keys arrive as the X event's
// hardware code, so that they go by position whatever the local layout, with the modifier mask kept here.
// The canvas remembers every key and button it left down at the host, and lets them all go when view-only mode
// begins, when it loses the focus and when the session ends, so that nothing stays held (or repeats) there.
// Main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include <QString>

#include "app/client_view/picture_fit.hpp"
#include "app/client_view/remote_input.hpp"

namespace zv::app::client_view {

enum class MouseButton : std::uint8_t { left = 0, right = 1, middle = 2 };

class CanvasInput {
 public:
  explicit CanvasInput(RemoteInput& out) : out_(out) {}

  // Turning view-only on lets go of everything held first, while the input still gets through.
  void setViewOnly(bool on);
  bool isViewOnly() const { return viewOnly_; }

  // The pointer lock: moves go as relative motion while it is engaged.
  void setLocked(bool locked) { locked_ = locked; }
  bool isLocked() const { return locked_; }
  // The lock combination (Alt+Super+F by position; option+command+F at a Mac host) flipped the lock; called with the new state.
  std::function<void(bool)> onLockToggled;

  // Motion without the lock: the mapped position (none: nothing sent). heldButtons: the local buttons held;
  // with only the middle one held nothing is sent.
  void pointerMoved(std::optional<NormPoint> at, bool onlyMiddleHeld = false);
  // Raw motion with the lock, in points (y down).
  void pointerMovedBy(double dx, double dy);
  // clickCount: the desktop's count of this click (at least 1 is sent; the middle button always 1).
  void button(MouseButton button, bool pressed, std::optional<NormPoint> at, int clickCount);
  void scroll(double dx, double dy, bool pixelPrecise);
  // One key event: the hardware code, whether it is an automatic repeat, and the text it typed in the local
  // layout (sent as text when the key has no code of the table, as a composed or remapped key has).
  void key(std::uint32_t xKeycode, bool pressed, bool autoRepeat, const QString& text);

  // Text typed from elsewhere (the voice bar), then Return pressed and released when asked; nothing in view-only
  // mode. The modifier mask goes with Return, as with any key.
  void typeText(const QString& text, bool pressReturn);

  // Releases every key and button the host still holds from this canvas (focus lost, session ended).
  void releaseAll();

  std::uint8_t modifierMask() const { return activeModMask_; }

 private:
  void modifierChanged(std::uint16_t code, bool pressed);
  void sendKey(std::uint16_t code, bool pressed, std::uint8_t mask);

  RemoteInput& out_;
  bool viewOnly_ = false;
  bool locked_ = false;
  std::uint8_t activeModMask_ = 0;
  std::set<std::uint16_t> modifierKeysDown_;  // local modifier keys held, by key code
  std::set<std::uint16_t> keysDownAtHost_;
  std::set<MouseButton> buttonsDownAtHost_;
};

// Alt+Super+T (by position) hands the keyboard from the canvas to the session's toolbar, in view-only mode too;
// the host never gets the T (the modifiers it got are let go as the canvas loses the focus).
bool isToolbarCombination(std::uint32_t xKeycode, bool altHeld, bool superHeld);

// The desktop's click count: a press of the same button within the double-click interval and a few pixels of
// the previous press counts one more.
class ClickCounter {
 public:
  ClickCounter(int intervalMs, int slopPixels) : intervalMs_(intervalMs), slop_(slopPixels) {}
  int press(MouseButton button, std::int64_t timeMs, int x, int y);
  // The count of the press that this release ends.
  int release(MouseButton button) const;

 private:
  int intervalMs_;
  int slop_;
  std::optional<MouseButton> last_;
  std::int64_t lastTime_ = 0;
  int lastX_ = 0, lastY_ = 0;
  int count_ = 0;
};

}  // namespace zv::app::client_view
