#include "core/messages/key_codes.hpp"

#include <array>
#include <utility>

namespace zv::messages::hid {
namespace {

// {macOS key code, USB HID usage}.
constexpr std::pair<std::uint16_t, std::uint16_t> kPairs[] = {
    {0, 0x04},   {1, 0x16},   {2, 0x07},   {3, 0x09},   {4, 0x0B},   {5, 0x0A},   {6, 0x1D},   {7, 0x1B},
    {8, 0x06},   {9, 0x19},   {11, 0x05},  {12, 0x14},  {13, 0x1A},  {14, 0x08},  {15, 0x15},  {16, 0x1C},
    {17, 0x17},  {18, 0x1E},  {19, 0x1F},  {20, 0x20},  {21, 0x21},  {22, 0x23},  {23, 0x22},  {24, 0x2E},
    {25, 0x26},  {26, 0x24},  {27, 0x2D},  {28, 0x25},  {29, 0x27},  {30, 0x30},  {31, 0x12},  {32, 0x18},
    {33, 0x2F},  {34, 0x0C},  {35, 0x13},  {36, 0x28},  {37, 0x0F},  {38, 0x0D},  {39, 0x34},  {40, 0x0E},
    {41, 0x33},  {42, 0x31},  {43, 0x36},  {44, 0x38},  {45, 0x11},  {46, 0x10},  {47, 0x37},  {48, 0x2B},
    {49, 0x2C},  {50, 0x35},  {51, 0x2A},  {53, 0x29},  {54, 0xE7},  {55, 0xE3},  {56, 0xE1},  {57, 0x39},
    {58, 0xE2},  {59, 0xE0},  {60, 0xE5},  {61, 0xE6},  {62, 0xE4},  {96, 0x3E},  {97, 0x3F},  {98, 0x40},
    {99, 0x3C},  {100, 0x41}, {101, 0x42}, {103, 0x44}, {109, 0x43}, {111, 0x45}, {115, 0x4A}, {116, 0x4B},
    {117, 0x4C}, {118, 0x3D}, {119, 0x4D}, {120, 0x3B}, {121, 0x4E}, {122, 0x3A}, {123, 0x50}, {124, 0x4F},
    {125, 0x51}, {126, 0x52},
};
static_assert(std::size(kPairs) == 82);

constexpr std::size_t kKeycodeEntries = 127;   // codes 0 to 126
constexpr std::uint16_t kFirstUsage = 0x04;
constexpr std::size_t kUsageEntries = 228;     // usages 0x04 to 0xE7

// A present flag is needed because key code 0 (the A key) is a valid result.
struct Entry {
  bool present = false;
  std::uint16_t value = 0;
};

constexpr auto kByKeycode = [] {
  std::array<Entry, kKeycodeEntries> table{};
  for (const auto& [code, usage] : kPairs) table[code] = {true, usage};
  return table;
}();

constexpr auto kByUsage = [] {
  std::array<Entry, kUsageEntries> table{};
  for (const auto& [code, usage] : kPairs) table[usage - kFirstUsage] = {true, code};
  return table;
}();

std::optional<std::uint16_t> look_up(const Entry* table, std::size_t size, std::size_t index) {
  if (index >= size || !table[index].present) return std::nullopt;
  return table[index].value;
}

}  // namespace

std::optional<std::uint16_t> macos_keycode_to_usb_hid(std::uint16_t keycode) {
  return look_up(kByKeycode.data(), kByKeycode.size(), keycode);
}

std::optional<std::uint16_t> usb_hid_to_macos_keycode(std::uint16_t usage) {
  // In 16 bits, so that usages 0 to 3 wrap far past the table's end.
  const auto index = static_cast<std::uint16_t>(usage - kFirstUsage);
  return look_up(kByUsage.data(), kByUsage.size(), index);
}

}  // namespace zv::messages::hid
