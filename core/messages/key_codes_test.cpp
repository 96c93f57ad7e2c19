#include "core/messages/key_codes.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace zv::messages::hid {
namespace {

struct Key {
  std::uint16_t code;
  std::uint16_t usage;
  const char* name;
};

// The key table as published: macOS key code, USB HID usage, the key's usage name.
const std::vector<Key> kTable = {
    {0, 0x04, "A"},
    {1, 0x16, "S"},
    {2, 0x07, "D"},
    {3, 0x09, "F"},
    {4, 0x0B, "H"},
    {5, 0x0A, "G"},
    {6, 0x1D, "Z"},
    {7, 0x1B, "X"},
    {8, 0x06, "C"},
    {9, 0x19, "V"},
    {11, 0x05, "B"},
    {12, 0x14, "Q"},
    {13, 0x1A, "W"},
    {14, 0x08, "E"},
    {15, 0x15, "R"},
    {16, 0x1C, "Y"},
    {17, 0x17, "T"},
    {18, 0x1E, "1"},
    {19, 0x1F, "2"},
    {20, 0x20, "3"},
    {21, 0x21, "4"},
    {22, 0x23, "6"},
    {23, 0x22, "5"},
    {24, 0x2E, "= and +"},
    {25, 0x26, "9"},
    {26, 0x24, "7"},
    {27, 0x2D, "- and _"},
    {28, 0x25, "8"},
    {29, 0x27, "0"},
    {30, 0x30, "] and }"},
    {31, 0x12, "O"},
    {32, 0x18, "U"},
    {33, 0x2F, "[ and {"},
    {34, 0x0C, "I"},
    {35, 0x13, "P"},
    {36, 0x28, "Return"},
    {37, 0x0F, "L"},
    {38, 0x0D, "J"},
    {39, 0x34, "' and \""},
    {40, 0x0E, "K"},
    {41, 0x33, "; and :"},
    {42, 0x31, "\\ and |"},
    {43, 0x36, ", and <"},
    {44, 0x38, "/ and ?"},
    {45, 0x11, "N"},
    {46, 0x10, "M"},
    {47, 0x37, ". and >"},
    {48, 0x2B, "Tab"},
    {49, 0x2C, "Spacebar"},
    {50, 0x35, "` and ~"},
    {51, 0x2A, "Delete (Backspace)"},
    {53, 0x29, "Escape"},
    {54, 0xE7, "Right GUI"},
    {55, 0xE3, "Left GUI"},
    {56, 0xE1, "Left Shift"},
    {57, 0x39, "Caps Lock"},
    {58, 0xE2, "Left Alt"},
    {59, 0xE0, "Left Control"},
    {60, 0xE5, "Right Shift"},
    {61, 0xE6, "Right Alt"},
    {62, 0xE4, "Right Control"},
    {96, 0x3E, "F5"},
    {97, 0x3F, "F6"},
    {98, 0x40, "F7"},
    {99, 0x3C, "F3"},
    {100, 0x41, "F8"},
    {101, 0x42, "F9"},
    {103, 0x44, "F11"},
    {109, 0x43, "F10"},
    {111, 0x45, "F12"},
    {115, 0x4A, "Home"},
    {116, 0x4B, "Page Up"},
    {117, 0x4C, "Delete Forward"},
    {118, 0x3D, "F4"},
    {119, 0x4D, "End"},
    {120, 0x3B, "F2"},
    {121, 0x4E, "Page Down"},
    {122, 0x3A, "F1"},
    {123, 0x50, "Left Arrow"},
    {124, 0x4F, "Right Arrow"},
    {125, 0x51, "Down Arrow"},
    {126, 0x52, "Up Arrow"},
};

TEST(KeyCodesTest, EveryPairMapsBothWays) {
  ASSERT_EQ(kTable.size(), 82u);
  std::set<std::uint16_t> usages;
  for (const auto& [code, usage, name] : kTable) {
    EXPECT_EQ(macos_keycode_to_usb_hid(code), usage) << name;
    EXPECT_EQ(usb_hid_to_macos_keycode(usage), code) << name;
    usages.insert(usage);
  }
  EXPECT_EQ(usages.size(), 82u);  // no usage twice
}

TEST(KeyCodesTest, EveryOtherCodeAndUsageMapsToNothing) {
  std::set<std::uint16_t> codes;
  std::set<std::uint16_t> usages;
  for (const auto& key : kTable) {
    codes.insert(key.code);
    usages.insert(key.usage);
  }
  std::vector<std::uint16_t> unmapped_low_codes;
  for (std::uint32_t v = 0; v <= 0xFFFF; ++v) {
    const auto value = static_cast<std::uint16_t>(v);
    if (!codes.contains(value)) {
      EXPECT_EQ(macos_keycode_to_usb_hid(value), std::nullopt) << "code " << v;
      if (v <= 126) unmapped_low_codes.push_back(value);
    }
    if (!usages.contains(value)) {
      EXPECT_EQ(usb_hid_to_macos_keycode(value), std::nullopt) << "usage " << v;
    }
  }
  // The codes below 127 without a usage: 10, 52, 63 to 95, 102, 104 to 108, 110, 112 to 114.
  std::vector<std::uint16_t> expected = {10, 52};
  for (std::uint16_t c = 63; c <= 95; ++c) expected.push_back(c);
  expected.insert(expected.end(), {102, 104, 105, 106, 107, 108, 110, 112, 113, 114});
  EXPECT_EQ(unmapped_low_codes, expected);
}

TEST(KeyCodesTest, NotableKeys) {
  EXPECT_EQ(macos_keycode_to_usb_hid(0), 0x04);  // A: key code 0 is a result, not nothing
  EXPECT_EQ(usb_hid_to_macos_keycode(0x04), 0);
  EXPECT_EQ(usb_hid_to_macos_keycode(0xE7), 54);  // right command, the last usage of the table
  EXPECT_EQ(usb_hid_to_macos_keycode(0xE8), std::nullopt);
  for (std::uint16_t usage : {0, 1, 2, 3, 0x32, 0x46, 0x49, 0x53, 0x58, 0xDF})
    EXPECT_EQ(usb_hid_to_macos_keycode(usage), std::nullopt) << usage;
  for (std::uint16_t keypad : {65, 67, 69, 71, 75, 76, 78, 81, 82, 83, 84, 85, 86, 87, 88, 89, 91, 92})
    EXPECT_EQ(macos_keycode_to_usb_hid(keypad), std::nullopt) << keypad;
  EXPECT_EQ(macos_keycode_to_usb_hid(127), std::nullopt);
  EXPECT_EQ(macos_keycode_to_usb_hid(65535), std::nullopt);
}

}  // namespace
}  // namespace zv::messages::hid
