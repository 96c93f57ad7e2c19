#include "app/platform/screen_capture/damage_bands.hpp"

#include <algorithm>

namespace zv::app::platform {

std::vector<RowBand> damagedBands(const std::vector<CaptureRect>& damage, const CaptureRect& region) {
  std::vector<RowBand> bands;
  for (const auto& r : damage) {
    const bool overlapsColumns = r.x < region.x + region.width && r.x + r.width > region.x;
    const int top = std::max(r.y, region.y) - region.y;
    const int bottom = std::min(r.y + r.height, region.y + region.height) - region.y;
    if (!overlapsColumns || r.width <= 0 || top >= bottom) continue;
    bands.push_back({top & ~1, std::min(region.height, (bottom + 1) & ~1)});
  }
  std::sort(bands.begin(), bands.end(), [](const RowBand& a, const RowBand& b) { return a.top < b.top; });
  std::vector<RowBand> merged;
  for (const auto& band : bands) {
    if (!merged.empty() && band.top < merged.back().bottom + kBandMergeGap) {
      merged.back().bottom = std::max(merged.back().bottom, band.bottom);
    } else {
      merged.push_back(band);
    }
  }
  while (merged.size() > kMaxBands) {
    // Join the two neighbours with the smallest gap between them.
    std::size_t best = 0;
    for (std::size_t i = 1; i + 1 < merged.size(); ++i)
      if (merged[i + 1].top - merged[i].bottom < merged[best + 1].top - merged[best].bottom) best = i;
    merged[best].bottom = merged[best + 1].bottom;
    merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(best) + 1);
  }
  return merged;
}

}  // namespace zv::app::platform
