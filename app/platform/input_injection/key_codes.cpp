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

constexpr std::pair<std::uint16_t, std::uint32_t> kTable[] = {
    {0, 'a'},        {1, 's'},        {2, 'd'},       {3, 'f'},        {4, 'h'},          {5, 'g'},
    {6, 'z'},        {7, 'x'},        {8, 'c'},       {9, 'v'},        {11, 'b'},         {12, 'q'},
    {13, 'w'},       {14, 'e'},       {15, 'r'},      {16, 'y'},       {17, 't'},         {18, '1'},
    {19, '2'},       {20, '3'},       {21, '4'},      {22, '6'},       {23, '5'},         {24, '='},
    {25, '9'},       {26, '7'},       {27, '-'},      {28, '8'},       {29, '0'},         {30, ']'},
    {31, 'o'},       {32, 'u'},       {33, '['},      {34, 'i'},       {35, 'p'},         {36, kReturn},
    {37, 'l'},       {38, 'j'},       {39, '\''},     {40, 'k'},       {41, ';'},         {42, '\\'},
    {43, ','},       {44, '/'},       {45, 'n'},      {46, 'm'},       {47, '.'},         {48, kTab},
    {49, ' '},       {50, '`'},       {51, kBackSpace}, {53, kEscape}, {54, kSuperR},     {55, kSuperL},
    {56, kShiftL},   {57, kCapsLock}, {58, kAltL},    {59, kControlL}, {60, kShiftR},     {61, kAltR},
    {62, kControlR}, {96, f(5)},      {97, f(6)},     {98, f(7)},      {99, f(3)},        {100, f(8)},
    {101, f(9)},     {103, f(11)},    {109, f(10)},   {111, f(12)},    {115, kHome},      {116, kPageUp},
    {117, kDelete},  {118, f(4)},     {119, kEnd},    {120, f(2)},     {121, kPageDown},  {122, f(1)},
    {123, kLeft},    {124, kRight},   {125, kDown},   {126, kUp},
};
static_assert(std::size(kTable) == 82);

constexpr auto kByCode = [] {
  std::array<std::uint32_t, 127> t{};
  for (const auto& [code, keysym] : kTable) t[code] = keysym;
  return t;
}();

}  // namespace

std::optional<std::uint32_t> keysymForKeyCode(std::uint16_t keyCode) {
  if (keyCode >= kByCode.size() || kByCode[keyCode] == 0) return std::nullopt;
  return kByCode[keyCode];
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
