#pragma once
// Network byte order reads and writes for the packet formats of this module (RTP, RTCP, DCEP).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zv::rtc::bytes {

inline std::uint16_t read16(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint16_t(b[at] << 8 | b[at + 1]);
}
inline std::uint32_t read32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(read16(b, at)) << 16 | read16(b, at + 2);
}
inline void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, std::uint16_t(v >> 16));
  put16(out, std::uint16_t(v));
}
inline void write32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

}  // namespace zv::rtc::bytes
