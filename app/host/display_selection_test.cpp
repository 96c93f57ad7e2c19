#include "app/host/display_selection.hpp"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zv::app::host {
namespace {

using platform::CaptureDisplay;
using ::testing::ElementsAreArray;

CaptureDisplay display(std::uint32_t id, int x, int y, int w = 1920, int h = 1080, std::string name = "") {
  return {id, {x, y, w, h}, std::move(name), false};
}

std::vector<std::uint32_t> idsOf(const std::vector<CaptureDisplay>& displays) {
  std::vector<std::uint32_t> ids;
  for (const auto& d : displays) ids.push_back(d.displayId);
  return ids;
}

TEST(DisplayOrder, ListsLeftToRightThenTopToBottomThenById) {
  struct Case {
    const char* what;
    std::vector<CaptureDisplay> displays;
    std::vector<std::uint32_t> order;
  };
  const Case cases[] = {
      {"side by side, whatever the ids", {display(1, 1920, 0), display(2, 0, 0)}, {2, 1}},
      {"left edges 20 apart: one column, top first", {display(1, 20, 1080), display(2, 0, 0)}, {2, 1}},
      {"equal edges: by id", {display(9, 0, 0), display(4, 0, 0)}, {4, 9}},
      {"tops 10 apart in one column: aligned, by id", {display(5, 0, 10), display(3, 0, 0)}, {3, 5}},
      {"a column of two beside a third",
       {display(3, 1920, 0), display(2, 0, 1080), display(1, 0, 0)},
       {1, 2, 3}},
      // Left edges 0, 20, 40, 60: pairwise within 24 of the next but not of the one after; the groups are
      // {0, 20} and {40, 60}, each ordered by top edge.
      {"a chain of near edges",
       {display(1, 60, 0), display(2, 40, 900), display(3, 20, 0), display(4, 0, 900)},
       {3, 4, 1, 2}},
      {"negative coordinates", {display(1, 0, 0), display(2, -1280, 200)}, {2, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(idsOf(sortedDisplays(c.displays)), ElementsAreArray(c.order)) << c.what;
    // The order is a function of the displays, not of the order they were listed in.
    auto shuffled = c.displays;
    std::sort(shuffled.begin(), shuffled.end(), [](auto& a, auto& b) { return a.displayId < b.displayId; });
    do {
      EXPECT_THAT(idsOf(sortedDisplays(shuffled)), ElementsAreArray(c.order)) << c.what << " (permuted)";
    } while (std::next_permutation(shuffled.begin(), shuffled.end(),
                                   [](auto& a, auto& b) { return a.displayId < b.displayId; }));
  }
}

TEST(DisplayList, MarksTheActiveDisplayAndNamesUnnamedOnes) {
  const std::vector<CaptureDisplay> listed = {display(7, 1920, 0, 2560, 1440, "  "), display(3, 0, 0, 1920, 1080, " DP-1\n")};
  const CaptureDisplay main = display(3, 0, 0, 1920, 1080, "DP-1");
  struct Case {
    std::uint32_t current;
    std::uint32_t active;
  };
  // The display streamed last; 0 means the main one; one no longer listed falls back to the main one.
  for (const Case c : {Case{7, 7}, Case{0, 3}, Case{42, 3}}) {
    const auto list = buildDisplayList(listed, c.current, main, true);
    EXPECT_EQ(list.active_display_id, c.active);
    EXPECT_TRUE(list.is_pinned);
    ASSERT_EQ(list.displays.size(), 2u);
    EXPECT_EQ(list.displays[0], (peer_rpc::RemoteDisplayItem{3, 1, "DP-1", 1920, 1080, true, c.active == 3}));
    EXPECT_EQ(list.displays[1], (peer_rpc::RemoteDisplayItem{7, 2, "显示器 2", 2560, 1440, false, c.active == 7}));
  }
  // Neither the current nor the main display listed: the first listed one is active.
  const auto other = buildDisplayList(std::vector{display(8, 0, 0), display(9, 1920, 0)}, 42, main, false);
  EXPECT_EQ(other.active_display_id, 8u);
}

TEST(DisplayList, AFailedOrEmptyQueryListsTheMainDisplayAlone) {
  const CaptureDisplay main = display(3, 0, 0, 1920, 1080, "DP-1");
  for (const auto& listed : {std::optional<std::vector<CaptureDisplay>>{}, std::optional(std::vector<CaptureDisplay>{})}) {
    const auto list = buildDisplayList(listed, 7, main, false);
    EXPECT_EQ(list.active_display_id, 3u);
    ASSERT_EQ(list.displays.size(), 1u);
    EXPECT_EQ(list.displays[0], (peer_rpc::RemoteDisplayItem{3, 1, "DP-1", 1920, 1080, true, true}));
  }
  // No main display seen yet.
  const auto unknown = buildDisplayList(std::nullopt, 0, std::nullopt, false);
  EXPECT_EQ(unknown.displays[0], (peer_rpc::RemoteDisplayItem{0, 1, "主显示器", 1, 1, true, true}));
}

TEST(DisplayList, APinIsUsableWhileItsDisplayIsListedAndLargerThanTenByTen) {
  const std::vector<CaptureDisplay> listed = {display(1, 0, 0), display(2, 1920, 0, 10, 400), display(3, 0, 1080, 11, 11)};
  EXPECT_TRUE(isUsableDisplay(listed, 1));
  EXPECT_FALSE(isUsableDisplay(listed, 2));
  EXPECT_TRUE(isUsableDisplay(listed, 3));
  EXPECT_FALSE(isUsableDisplay(listed, 4));
}

}  // namespace
}  // namespace zv::app::host
