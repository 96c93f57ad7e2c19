#pragma once
// The fixed table between macOS virtual key codes and USB HID keyboard usages (page 0x07): 82 pairs, the
// two directions exact inverses. Keys travel as usages; the applications on either side speak key codes.
#include <cstdint>
#include <optional>

namespace zv::messages::hid {

// The key code that a host hands its application for a usage without a macOS key code.
inline constexpr std::uint16_t kUnmappedKeycode = 65535;

// The usage of a macOS key code, or nothing for a code outside the table (the keypad, F13 and above,
// volume and help keys, the ISO section key, every code above 126).
std::optional<std::uint16_t> macos_keycode_to_usb_hid(std::uint16_t keycode);

// The macOS key code of a usage, or nothing for a usage outside the table (0 to 3, 0x32, 0x46 to 0x49,
// 0x53 to 0xDF, everything above 0xE7).
std::optional<std::uint16_t> usb_hid_to_macos_keycode(std::uint16_t usage);

}  // namespace zv::messages::hid
