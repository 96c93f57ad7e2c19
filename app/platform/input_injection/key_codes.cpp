#include "app/platform/input_injection/key_codes.hpp"

#include <array>
#include <utility>

namespace zv::app::platform {
namespace {

// X keysyms of the keys that are not characters.
constexpr std::uint32_t kReturn = 0xff0d, kTab = 0xff09, kBackSpace = 0xff08, kEscape = 0xff1b, kDelete = 0xffff;
constexpr std::uint32_t kHome = 0xff50, kLeft = 0xff51, kUp = 0xff52, kRight = 0xff53, kDown = 0xff54;
constexpr std::uint32_t kPageUp = 0xff55, kPageDown = 0xff56, kEnd = 0xff57;
constexpr std::uint32_t kShiftL = 0xffe1, kShiftR = 0xffe2, kControlL = 0xffe3, kControlR = 0xffe4;
constexpr std::uint32_t kCapsLock = 0xffe5, kAltL = 0xffe9, kAltR = 0xffea, kSuperL = 0xffeb, kSuperR = 0xffec;
constexpr std::uint32_t f(int n) { return 0xffbe + static_cast<std::uint32_t>(n - 1); }

// Each key: the viewer's code, its X keysym, and its Linux input (evdev) code.
struct KeyEntry {
  std::uint16_t code;
  std::uint32_t keysym;
  std::uint16_t evdev;
};
constexpr KeyEntry kTable[] = {
    {0, 'a', 30}, {1, 's', 31}, {2, 'd', 32}, {3, 'f', 33},
    {4, 'h', 35}, {5, 'g', 34}, {6, 'z', 44}, {7, 'x', 45},
    {8, 'c', 46}, {9, 'v', 47}, {11, 'b', 48}, {12, 'q', 16},
    {13, 'w', 17}, {14, 'e', 18}, {15, 'r', 19}, {16, 'y', 21},
    {17, 't', 20}, {18, '1', 2}, {19, '2', 3}, {20, '3', 4},
    {21, '4', 5}, {22, '6', 7}, {23, '5', 6}, {24, '=', 13},
    {25, '9', 10}, {26, '7', 8}, {27, '-', 12}, {28, '8', 9},
    {29, '0', 11}, {30, ']', 27}, {31, 'o', 24}, {32, 'u', 22},
    {33, '[', 26}, {34, 'i', 23}, {35, 'p', 25}, {36, kReturn, 28},
    {37, 'l', 38}, {38, 'j', 36}, {39, '\'', 40}, {40, 'k', 37},
    {41, ';', 39}, {42, '\\', 43}, {43, ',', 51}, {44, '/', 53},
    {45, 'n', 49}, {46, 'm', 50}, {47, '.', 52}, {48, kTab, 15},
    {49, ' ', 57}, {50, '`', 41}, {51, kBackSpace, 14}, {53, kEscape, 1},
    {54, kSuperR, 126}, {55, kSuperL, 125}, {56, kShiftL, 42}, {57, kCapsLock, 58},
    {58, kAltL, 56}, {59, kControlL, 29}, {60, kShiftR, 54}, {61, kAltR, 100},
    {62, kControlR, 97}, {96, f(5), 63}, {97, f(6), 64}, {98, f(7), 65},
    {99, f(3), 61}, {100, f(8), 66}, {101, f(9), 67}, {103, f(11), 87},
    {109, f(10), 68}, {111, f(12), 88}, {115, kHome, 102}, {116, kPageUp, 104},
    {117, kDelete, 111}, {118, f(4), 62}, {119, kEnd, 107}, {120, f(2), 60},
    {121, kPageDown, 109}, {122, f(1), 59}, {123, kLeft, 105}, {124, kRight, 106},
    {125, kDown, 108}, {126, kUp, 103},
};
static_assert(std::size(kTable) == 82);

constexpr auto kByCode = [] {
  std::array<KeyEntry, 127> t{};
  for (const auto& entry : kTable) t[entry.code] = entry;
  return t;
}();

}  // namespace

std::optional<std::uint32_t> keysymForKeyCode(std::uint16_t keyCode) {
  if (keyCode >= kByCode.size() || kByCode[keyCode].keysym == 0) return std::nullopt;
  return kByCode[keyCode].keysym;
}

std::optional<std::uint16_t> evdevCodeForKeyCode(std::uint16_t keyCode) {
  if (keyCode >= kByCode.size() || kByCode[keyCode].evdev == 0) return std::nullopt;
  return kByCode[keyCode].evdev;
}

bool isModifierKeyCode(std::uint16_t keyCode) { return keyCode >= 54 && keyCode <= 62; }

std::optional<std::uint32_t> keysymForCharacter(char32_t c) {
  switch (c) {
    case U'\n':
    case U'\r':
      return kReturn;
    case U'\t':
      return kTab;
    case U'\b':
      return kBackSpace;
    default:
      break;
  }
  if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c > 0x10ffff || (c >= 0xd800 && c < 0xe000)) return std::nullopt;
  // Latin-1 characters are their own keysyms; the rest of Unicode has keysyms 0x01000000 + the code point.
  if (c < 0x100) return static_cast<std::uint32_t>(c);
  return 0x01000000u | static_cast<std::uint32_t>(c);
}

}  // namespace zv::app::platform
