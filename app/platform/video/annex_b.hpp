#pragma once
// The HEVC byte stream as both ends carry it (Annex B): NAL units behind start codes 00 00 01 or 00 00 00 01.
#include <cstdint>
#include <span>
#include <vector>

namespace zv::app::platform {

inline constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};

// The NAL units of an access unit, in order, without their start codes. Bytes before the first start code are
// ignored; trailing zero bytes stay in the last unit; an access unit without a start code has no units.
std::vector<std::span<const std::uint8_t>> splitAnnexB(std::span<const std::uint8_t> bytes);

// The type of a NAL unit (bits 1-6 of its first byte); -1 for an empty unit.
inline int nalUnitType(std::span<const std::uint8_t> nal) { return nal.empty() ? -1 : (nal[0] >> 1) & 0x3F; }

inline constexpr int kNalVps = 32;
inline constexpr int kNalSps = 33;
inline constexpr int kNalPps = 34;

// Appends 00 00 00 01 and the unit.
inline void appendWithStartCode(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> nal) {
  out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
  out.insert(out.end(), nal.begin(), nal.end());
}

}  // namespace zv::app::platform
