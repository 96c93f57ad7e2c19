// The main window's minimum and opening sizes on screens of several sizes.
#include "app/workbench/window_size.hpp"

#include <gtest/gtest.h>

namespace zv::app::workbench {
namespace {

TEST(WindowSize, TheWindowOpensWholeWhereThereIsRoomAndNeverAsksForMoreThanTheScreen) {
  const struct {
    QSize available;
    QSize minimum;
    QSize opening;
  } cases[] = {
      {{1920, 1040}, {920, 610}, {920, 760}},
      {{1366, 728}, {920, 610}, {920, 728}},   // a small laptop: the column scrolls
      {{840, 493}, {840, 493}, {840, 493}},    // 1680x1050 at a scale factor of 2, less the panel and frame
      {{1000, 600}, {920, 600}, {920, 600}},
      {{}, {920, 610}, {920, 760}},            // no screen known yet
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windowMinimum(c.available), c.minimum) << c.available.width() << "x" << c.available.height();
    EXPECT_EQ(windowOpeningSize(c.available), c.opening) << c.available.width() << "x" << c.available.height();
  }
}

}  // namespace
}  // namespace zv::app::workbench
