#include "app/host/window_list.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zv::app::host {
namespace {

using ::testing::ElementsAre;

constexpr std::int32_t kOwn = 99;

platform::CaptureWindow window(std::uint32_t id, std::int32_t pid, const char* app, int width = 800, int height = 600,
                               bool onScreen = true) {
  return {id, pid, app, std::string("w") + std::to_string(id), {0, 0, width, height}, onScreen};
}

std::vector<std::uint32_t> ids(const bridge::RemoteWindowListResponse& list) {
  std::vector<std::uint32_t> out;
  for (const auto& w : list.windows) out.push_back(w.window_id);
  return out;
}

TEST(WindowList, OneWindowAnApplicationTheFrontmostFirstAndNothingThatIsNoAppWindow) {
  const std::vector<platform::CaptureWindow> windows = {
      window(1, 10, "term"),
      window(2, 20, "editor", 200, 150),  // the frontmost application's small panel: passed over for its main window
      window(3, 10, "term"),              // a second window of an application already listed
      window(4, 20, "editor"),
      window(5, 30, "tiny", 179, 500),    // too narrow
      window(6, 40, "low", 500, 129),     // too low
      window(7, kOwn, "zvremote"),        // this process
      window(8, 0, "nopid"),              // says no process
      window(9, 50, ""),                  // no owner name
      window(10, 60, "hidden", 800, 600, false),
      window(11, 70, "shield"),           // excluded
      window(12, 20, "editor"),
  };
  const auto list = listWindows(windows, 20, kOwn, {11});
  EXPECT_THAT(ids(list), ElementsAre(4u, 1u));
  EXPECT_TRUE(list.windows[0].is_focused);
  EXPECT_FALSE(list.windows[1].is_focused);
  EXPECT_EQ(list.active_window_id, 4u);
  EXPECT_EQ(list.active_app_name, QStringLiteral("editor"));
  EXPECT_FALSE(list.is_portrait_fit_active);

  // One window asked for by its number: only one the list could show.
  EXPECT_EQ(windowItem(windows, 3, kOwn, {11})->window_id, 3u);
  EXPECT_FALSE(windowItem(windows, 5, kOwn, {11}));
  EXPECT_FALSE(windowItem(windows, 11, kOwn, {11}));
  EXPECT_FALSE(windowItem(windows, 77, kOwn, {11}));

  // Only small windows of the frontmost application: its first one.
  EXPECT_THAT(ids(listWindows({window(2, 20, "editor", 200, 150), window(13, 20, "editor", 190, 140)}, 20, kOwn, {})),
              ElementsAre(2u));
}

TEST(WindowList, TwelveAtMostAndTheDesktopWhenNothingQualifies) {
  std::vector<platform::CaptureWindow> many;
  for (std::uint32_t i = 1; i <= 15; ++i) many.push_back(window(i, static_cast<std::int32_t>(100 + i), "app"));
  EXPECT_EQ(listWindows(many, 0, kOwn, {}).windows.size(), 12u);

  const auto none = listWindows({window(1, 10, "term", 100, 100)}, 10, kOwn, {});
  EXPECT_TRUE(none.windows.empty());
  EXPECT_FALSE(none.active_window_id);
  EXPECT_EQ(none.active_app_name, QStringLiteral("term")) << "the frontmost application's name";
  EXPECT_EQ(listWindows({}, 0, kOwn, {}).active_app_name, QStringLiteral("桌面"));
}

}  // namespace
}  // namespace zv::app::host
