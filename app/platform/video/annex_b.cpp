#include "app/platform/video/annex_b.hpp"

#include <optional>

namespace zv::app::platform {

std::vector<std::span<const std::uint8_t>> splitAnnexB(std::span<const std::uint8_t> bytes) {
  std::vector<std::span<const std::uint8_t>> units;
  const std::size_t n = bytes.size();
  std::optional<std::size_t> start;
  std::size_t i = 0;
  while (i + 2 < n) {
    std::size_t codeLength = 0;
    if (bytes[i] == 0 && bytes[i + 1] == 0) {
      if (bytes[i + 2] == 1) {
        codeLength = 3;
      } else if (bytes[i + 2] == 0 && i + 3 < n && bytes[i + 3] == 1) {
        codeLength = 4;
      }
    }
    if (codeLength == 0) {
      ++i;
      continue;
    }
    if (start && i > *start) units.push_back(bytes.subspan(*start, i - *start));
    i += codeLength;
    start = i;
  }
  if (start && *start < n) units.push_back(bytes.subspan(*start));
  return units;
}

}  // namespace zv::app::platform
