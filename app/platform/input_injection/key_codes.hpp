#pragma once
// The viewer's key codes (the virtual key codes its keyboard events carry) as X keysyms and as Linux input codes: 82 keys, the same set
// the wire's key table carries. Codes outside it have no key here.
#include <cstdint>
#include <optional>

namespace zv::app::platform {

std::optional<std::uint32_t> keysymForKeyCode(std::uint16_t keyCode);
// The same keys as Linux input (evdev) codes, which Wayland compositors take.
std::optional<std::uint16_t> evdevCodeForKeyCode(std::uint16_t keyCode);

// The modifier keys of the viewer's modifier byte (either side counts: 0x11 control, 0x22 shift, 0x44 option,
// 0x88 command), as the key codes of their left-hand and right-hand keys.
struct ModifierKey {
  std::uint8_t mask;
  std::uint16_t keyCode;
  std::uint16_t rightKeyCode;
};
inline constexpr ModifierKey kModifierKeys[] = {{0x11, 59, 62}, {0x22, 56, 60}, {0x44, 58, 61}, {0x88, 55, 54}};
bool isModifierKeyCode(std::uint16_t keyCode);

// The keysym that types one Unicode character; none for control characters other than newline, tab and
// backspace.
std::optional<std::uint32_t> keysymForCharacter(char32_t c);

}  // namespace zv::app::platform
