#include "core/rtc/sctp_checksum.hpp"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zv::rtc::sctp_checksum {
namespace {

constexpr std::size_t kHeader = 12;
constexpr std::size_t kField = 8;

#if defined(__x86_64__)
// The build targets no particular processor, so this carries its own target and runs only where the
// processor reports SSE 4.2.
__attribute__((target("sse4.2"))) std::uint32_t update(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  std::uint64_t c = crc;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    c = _mm_crc32_u64(c, word);
  }
  crc = static_cast<std::uint32_t>(c);
  for (; n > 0; ++p, --n) crc = _mm_crc32_u8(crc, *p);
  return crc;
}
#else
std::uint32_t update(std::uint32_t crc, const std::uint8_t*, std::size_t) { return crc; }
#endif

// The packet's checksum with its field read as zero.
std::uint32_t packet_crc(std::span<const std::uint8_t> packet) {
  constexpr std::array<std::uint8_t, 4> zero{};
  std::uint32_t crc = update(~0u, packet.data(), kField);
  crc = update(crc, zero.data(), zero.size());
  crc = update(crc, packet.data() + kField + 4, packet.size() - kField - 4);
  return ~crc;
}

}  // namespace

bool available() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
#else
  return false;
#endif
}

std::uint32_t crc32c(std::span<const std::uint8_t> bytes) { return ~update(~0u, bytes.data(), bytes.size()); }

void seal(std::span<std::uint8_t> packet) {
  if (packet.size() < kHeader) return;
  const std::uint32_t crc = packet_crc(packet);
  for (int i = 0; i < 4; ++i) packet[kField + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

bool verify(std::span<const std::uint8_t> packet) {
  if (packet.size() < kHeader) return false;
  const std::uint32_t crc = packet_crc(packet);
  for (int i = 0; i < 4; ++i) {
    if (packet[kField + i] != static_cast<std::uint8_t>(crc >> (8 * i))) return false;
  }
  return true;
}

}  // namespace zv::rtc::sctp_checksum
