#pragma once
// Posting input to the desktop as if it came from the local devices. Positions are pixels of the whole desktop
// (origin top left); keys are the viewer's key codes (the table in key_codes.hpp), text is Unicode.
#include <cstdint>
#include <optional>
#include <string>

namespace zv::app::platform {

struct DesktopPoint {
  int x = 0;
  int y = 0;
  bool operator==(const DesktopPoint&) const = default;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle };

class InputInjection {
 public:
  virtual ~InputInjection() = default;
  virtual void moveTo(DesktopPoint p) = 0;
  // Wheel steps: positive dy scrolls up (content moves down), positive dx scrolls left.
  virtual void scroll(int dx, int dy) = 0;
  virtual void button(MouseButton button, bool down) = 0;
  // False when the code names no key of this keyboard (nothing is posted).
  virtual bool key(std::uint16_t keyCode, bool down) = 0;
  // Types each character, whatever the keyboard layout; characters no keysym names are skipped.
  virtual void typeText(const std::u32string& text) = 0;
  // Where the pointer is now; none when that cannot be asked.
  virtual std::optional<DesktopPoint> pointer() = 0;
};

}  // namespace zv::app::platform
