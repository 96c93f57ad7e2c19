#pragma once
// The CRC32c of SCTP's common header (RFC 9260 appendix A) on the processor's CRC instruction. usrsctp computes
// it byte-table by byte-table, which costs a bulk transfer several percent of its CPU; where the instruction
// exists the SCTP transport takes the checksum over: it fills the field of every packet it sends and checks the
// field of every packet it receives, so that a peer sees exactly what usrsctp itself would have sent.
#include <cstdint>
#include <span>

namespace zv::rtc::sctp_checksum {

// Whether this processor has the instruction.
bool available();

// The standard CRC32c of bytes (0xE3069283 for "123456789"). Needs available().
std::uint32_t crc32c(std::span<const std::uint8_t> bytes);

// Writes the checksum of an SCTP packet into its field (bytes 8 to 11, least significant byte first), computed
// with the field as zero. A packet shorter than the common header is left alone. Needs available().
void seal(std::span<std::uint8_t> packet);

// Whether an SCTP packet carries its right checksum; false for one shorter than the common header.
// Needs available().
bool verify(std::span<const std::uint8_t> packet);

}  // namespace zv::rtc::sctp_checksum
