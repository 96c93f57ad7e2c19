#pragma once
// Telling apart what arrives on one transport by its first byte (RFC 7983): STUN for ICE,
// DTLS records, and SRTP/SRTCP.
#include <cstdint>
#include <span>

namespace zv::rtc {

enum class PacketKind { Stun, Dtls, Rtp, Unknown };

constexpr PacketKind classify_packet(std::span<const std::uint8_t> packet) {
  if (packet.empty()) return PacketKind::Unknown;
  std::uint8_t b = packet[0];
  if (b <= 3) return PacketKind::Stun;
  if (b >= 20 && b <= 63) return PacketKind::Dtls;
  if (b >= 128 && b <= 191) return PacketKind::Rtp;
  return PacketKind::Unknown;
}

}  // namespace zv::rtc
