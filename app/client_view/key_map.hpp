#pragma once
// The keys of the local keyboard as the viewer's key codes, by position: an X key event's hardware code (the
// kernel's input code + 8) names the physical key whatever the layout, and each of the 82 keys of the wire's key
// table has one code here. Keys outside the table (the keypad, media keys, F13 and up) have none.
#include <cstdint>
#include <optional>

namespace zv::app::client_view {

inline constexpr std::uint32_t kXKeycodeOffset = 8;

std::optional<std::uint16_t> keyCodeForXKeycode(std::uint32_t xKeycode);

// The viewer's modifier mask (0x01 control, 0x02 shift, 0x04 option, 0x08 command) that a modifier key sets;
// 0 for any other key (caps lock included).
std::uint8_t modifierBitOfKeyCode(std::uint16_t keyCode);

inline constexpr std::uint16_t kCapsLockKeyCode = 57;
inline constexpr std::uint16_t kFKeyCode = 3;
inline constexpr std::uint16_t kTKeyCode = 17;
inline constexpr std::uint16_t kReturnKeyCode = 36;

}  // namespace zv::app::client_view
