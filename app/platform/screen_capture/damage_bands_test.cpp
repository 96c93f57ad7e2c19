#include "app/platform/screen_capture/damage_bands.hpp"

#include <gtest/gtest.h>

namespace zv::app::platform {
namespace {

struct Case {
  const char* name;
  std::vector<CaptureRect> damage;
  std::vector<RowBand> bands;
};

TEST(DamagedBands, ClipsMergesAndBoundsTheRowsToRead) {
  // A display at (100, 50) of 800 x 600.
  const CaptureRect region{100, 50, 800, 600};
  const std::vector<Case> cases = {
      {"nothing damaged", {}, {}},
      {"a rectangle beside the region", {{0, 50, 100, 600}}, {}},
      {"a rectangle below the region", {{100, 650, 800, 10}}, {}},
      {"an empty rectangle", {{200, 100, 0, 10}}, {}},
      {"one line of text, widened to even rows", {{300, 151, 40, 13}}, {{100, 114}}},
      {"a rectangle over the top edge", {{120, 0, 10, 60}}, {{0, 10}}},
      {"a rectangle over the bottom edge", {{120, 640, 10, 40}}, {{590, 600}}},
      {"the whole desktop", {{0, 0, 2000, 2000}}, {{0, 600}}},
      {"overlapping rectangles", {{150, 100, 10, 50}, {400, 120, 10, 50}}, {{50, 120}}},
      {"rectangles closer than the gap, given out of order", {{150, 300, 10, 10}, {150, 100, 10, 10}, {150, 130, 10, 10}},
       {{50, 90}, {250, 260}}},
      {"far apart rectangles stay apart", {{150, 100, 10, 10}, {150, 400, 10, 10}}, {{50, 60}, {350, 360}}},
      {"more bands than reads: the closest merge",
       {{150, 50, 5, 2}, {150, 150, 5, 2}, {150, 200, 5, 2}, {150, 300, 5, 2}, {150, 500, 5, 2}, {150, 640, 5, 2}},
       {{0, 152}, {250, 252}, {450, 452}, {590, 592}}},
  };
  for (const auto& c : cases) EXPECT_EQ(damagedBands(c.damage, region), c.bands) << c.name;
}

}  // namespace
}  // namespace zv::app::platform
