#include "app/client_view/key_map.hpp"

#include <array>
#include <utility>

namespace zv::app::client_view {
namespace {

// (kernel input code, viewer's key code).
constexpr std::pair<std::uint16_t, std::uint16_t> kKeys[] = {
    {30, 0},   {31, 1},   {32, 2},    {33, 3},   {35, 4},   {34, 5},   {44, 6},   {45, 7},   {46, 8},
    {47, 9},   {48, 11},  {16, 12},   {17, 13},  {18, 14},  {19, 15},  {21, 16},  {20, 17},  {2, 18},
    {3, 19},   {4, 20},   {5, 21},    {7, 22},   {6, 23},   {13, 24},  {10, 25},  {8, 26},   {12, 27},
    {9, 28},   {11, 29},  {27, 30},   {24, 31},  {22, 32},  {26, 33},  {23, 34},  {25, 35},  {28, 36},
    {38, 37},  {36, 38},  {40, 39},   {37, 40},  {39, 41},  {43, 42},  {51, 43},  {53, 44},  {49, 45},
    {50, 46},  {52, 47},  {15, 48},   {57, 49},  {41, 50},  {14, 51},  {1, 53},   {126, 54}, {125, 55},
    {42, 56},  {58, 57},  {56, 58},   {29, 59},  {54, 60},  {100, 61}, {97, 62},  {63, 96},  {64, 97},
    {65, 98},  {61, 99},  {66, 100},  {67, 101}, {87, 103}, {68, 109}, {88, 111}, {102, 115}, {104, 116},
    {111, 117}, {62, 118}, {107, 119}, {60, 120}, {109, 121}, {59, 122}, {105, 123}, {106, 124}, {108, 125},
    {103, 126},
};
static_assert(std::size(kKeys) == 82);

constexpr auto kByInputCode = [] {
  std::array<std::int32_t, 128> t{};
  t.fill(-1);
  for (const auto& [input, code] : kKeys) t[input] = code;
  return t;
}();

}  // namespace

std::optional<std::uint16_t> keyCodeForXKeycode(std::uint32_t xKeycode) {
  if (xKeycode < kXKeycodeOffset) return std::nullopt;
  const std::uint32_t input = xKeycode - kXKeycodeOffset;
  if (input >= kByInputCode.size() || kByInputCode[input] < 0) return std::nullopt;
  return static_cast<std::uint16_t>(kByInputCode[input]);
}

std::uint8_t modifierBitOfKeyCode(std::uint16_t keyCode) {
  switch (keyCode) {
    case 59:
    case 62:
      return 0x01;
    case 56:
    case 60:
      return 0x02;
    case 58:
    case 61:
      return 0x04;
    case 54:
    case 55:
      return 0x08;
    default:
      return 0;
  }
}

}  // namespace zv::app::client_view
