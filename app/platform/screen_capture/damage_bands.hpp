#pragma once
// What the capture must read again: the rectangles the X server reported changed, clipped to the captured region
// and merged into full-width bands of rows. A band is one read of the screen and one run of the conversion, so
// nearby bands are merged (reading a few extra rows is cheaper than another round trip) and their number is bounded.
#include <vector>

#include "app/platform/screen_capture/screen_capture.hpp"

namespace zv::app::platform {

// Rows [top, bottom) of the captured region, relative to its top.
struct RowBand {
  int top = 0;
  int bottom = 0;
  int rows() const { return bottom - top; }
  bool operator==(const RowBand&) const = default;
};

// Bands closer than this many rows are read as one.
inline constexpr int kBandMergeGap = 32;
// At most this many reads a frame; beyond it the closest bands merge.
inline constexpr std::size_t kMaxBands = 4;

// The bands of region that the damaged rectangles (desktop coordinates) touch, top to bottom, disjoint, each at
// least kBandMergeGap rows from the next; empty when none touches it. Every band starts and ends on an even row
// (or the region's last row), so that each covers whole rows of the 4:2:0 chroma planes.
std::vector<RowBand> damagedBands(const std::vector<CaptureRect>& damage, const CaptureRect& region);

}  // namespace zv::app::platform
