// Which windows count as application windows, how they are ranked, and which entry leads the list.
#include "app/host_tools/window_enumeration.hpp"

#include <gtest/gtest.h>

#include "app/host_tools/window_manager.hpp"
#include "app/host_tools/window_manager_test_support.hpp"

namespace zv::app::host_tools {
namespace {

using testing::window;

TEST(WindowEnumeration, QualifyingWindows) {
  struct Case {
    const char* name;
    platform::DesktopWindow w;
    bool qualifies;
  };
  auto alpha = [](double a) {
    auto w = window(1, 10, "app", {0, 0, 400, 300});
    w.opacity = a;
    return w;
  };
  auto dock = window(1, 10, "app", {0, 0, 400, 300});
  dock.appLayer = false;
  const Case cases[] = {
      {"an ordinary window", window(1, 10, "app", {0, 0, 400, 300}), true},
      {"owned by a system component", window(1, 10, "Dock", {0, 0, 4000, 3000}), false},
      {"owned by WindowServer", window(1, 10, "WindowServer", {0, 0, 4000, 3000}), false},
      {"the name in lower case is an application", window(1, 10, "dock", {0, 0, 400, 300}), true},
      {"alpha exactly 0.15", alpha(0.15), true},
      {"alpha 0.14", alpha(0.14), false},
      {"a dock or panel", dock, false},
      {"no process", window(1, 0, "app", {0, 0, 400, 300}), false},
      {"no owner", window(1, 10, "", {0, 0, 400, 300}), false},
      {"the minimum size", window(1, 10, "app", {0, 0, 200, 140}), true},
      {"one point short", window(1, 10, "app", {0, 0, 200, 139}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(qualifies(c.w, 200, 140), c.qualifies) << c.name;
}

TEST(WindowEnumeration, ScoresPreferredWindowAndLeadingEntry) {
  // Equal frame, other title: 0; 30 off with the same title: -10, which wins.
  EXPECT_EQ(windowScore({10, 10, 400, 300}, "b", {10, 10, 400, 300}, "a"), 0);
  EXPECT_EQ(windowScore({40, 10, 400, 300}, "a", {10, 10, 400, 300}, "a"), -10);
  const std::vector<CandidateMeta> list = {{1, 5, "app", "b", {10, 10, 400, 300}}, {2, 5, "app", "a", {40, 10, 400, 300}}};
  EXPECT_EQ(preferredWindow(list, FrontWindow{{10, 10, 400, 300}, "a"}).windowID, 2u);
  EXPECT_EQ(preferredWindow(list, FrontWindow{{10, 10, 400, 300}, ""}).windowID, 1u) << "no title bonus without one";
  // Without a hint the first of 260 x 200, else the first.
  EXPECT_EQ(preferredWindow({{1, 5, "", "", {0, 0, 300, 150}}, {2, 5, "", "", {0, 0, 400, 300}}}, std::nullopt).windowID, 2u);
  EXPECT_EQ(preferredWindow({{1, 5, "", "", {0, 0, 200, 150}}, {2, 5, "", "", {0, 0, 250, 190}}}, std::nullopt).windowID, 1u);

  const std::vector<CandidateMeta> entries = {{1, 10, "", "", {}}, {2, 20, "", "", {}}, {3, 30, "", "", {}}};
  const ActiveSingleWindowTarget target{7, 30, "", "", {}};
  EXPECT_EQ(leadingWindowIndex(target, entries, 20), 2u) << "the target's application";
  EXPECT_EQ(leadingWindowIndex(ActiveSingleWindowTarget{7, 40, "", "", {}}, entries, 20), 1u) << "else the frontmost";
  EXPECT_EQ(leadingWindowIndex(std::nullopt, entries, 50), 0u);
  EXPECT_FALSE(leadingWindowIndex(std::nullopt, {}, 20));
}

}  // namespace
}  // namespace zv::app::host_tools
