#include "core/stun/crc32.hpp"

#include <array>

namespace zv::stun {
namespace {

constexpr std::array<std::uint32_t, 256> make_table(std::uint32_t reflected_poly) {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ reflected_poly : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr auto kIsoTable = make_table(0xEDB88320);
constexpr auto kCastagnoliTable = make_table(0x82F63B78);

std::uint32_t run(const std::array<std::uint32_t, 256>& table, std::span<const std::uint8_t> data,
                  std::uint32_t crc) {
  crc = ~crc;
  for (std::uint8_t b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t crc) { return run(kIsoTable, data, crc); }

std::uint32_t crc32c(std::span<const std::uint8_t> data, std::uint32_t crc) {
  return run(kCastagnoliTable, data, crc);
}

}  // namespace zv::stun
