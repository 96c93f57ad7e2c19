#pragma once
// The two CRC-32 checksums of the connectivity layer: the ISO-HDLC one of STUN's FINGERPRINT and the
// Castagnoli one of ICE candidate foundations. Both are reflected, start at 0xFFFFFFFF and end inverted.
#include <cstdint>
#include <span>

namespace zv::stun {

// CRC-32 (polynomial 0x04C11DB7, reflected 0xEDB88320), as zlib computes it. `crc` continues a running value.
std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78).
std::uint32_t crc32c(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

}  // namespace zv::stun
