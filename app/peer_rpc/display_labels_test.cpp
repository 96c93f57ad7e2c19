// The texts that name a display of the viewed host.
#include <gtest/gtest.h>

#include "app/peer_rpc/peer_rpc_records.hpp"

namespace zv::app::peer_rpc {
namespace {

TEST(RemoteDisplayItem, LabelsNameTheNumberTheMainDisplayTheTrimmedNameAndTheSize) {
  const struct {
    std::int64_t index;
    bool isMain;
    bool isActive;
    const char* name;
    std::int64_t width, height;
    const char* shortLabel;
    const char* detail;
  } cases[] = {
      {2, false, true, "Built-in Display", 1512, 982, "屏幕 2", "Built-in Display · 1512×982"},
      {1, true, false, "  DP-1 Monitor \n", 5120, 2880, "屏幕 1（主屏）", "DP-1 Monitor · 5120×2880"},
      {3, false, false, " \n\t ", 1920, 1080, "屏幕 3", "1920×1080"},
      {0, false, false, "", 0, 0, "屏幕 0", "0×0"},
  };
  for (const auto& c : cases) {
    RemoteDisplayItem d;
    d.index = c.index;
    d.is_main = c.isMain;
    d.is_active = c.isActive;
    d.name = QString::fromUtf8(c.name);
    d.width = c.width;
    d.height = c.height;
    EXPECT_EQ(d.shortLabel(), QString::fromUtf8(c.shortLabel)) << c.name;
    EXPECT_EQ(d.detailSubtitle(), QString::fromUtf8(c.detail)) << c.name;
  }
}

}  // namespace
}  // namespace zv::app::peer_rpc
