#include "app/account/screen_size.hpp"

#include <gtest/gtest.h>

namespace zv::app::account {
namespace {

platform::CaptureDisplay display(int width, int height, bool primary) {
  return platform::CaptureDisplay{1, platform::CaptureRect{0, 0, width, height}, "d", primary};
}

TEST(MainScreenSize, ThePrimaryDisplayOrTheFirstOrTheDefault) {
  const struct {
    const char* what;
    std::vector<platform::CaptureDisplay> displays;
    ScreenSize size;
  } cases[] = {
      {"no display", {}, {1920, 1080}},
      {"the primary one", {display(1280, 720, false), display(2560, 1440, true)}, {2560, 1440}},
      {"none primary: the first", {display(1280, 720, false), display(2560, 1440, false)}, {1280, 720}},
      {"clamped to 16 bits", {display(70000, -5, true)}, {65535, 0}},
  };
  for (const auto& c : cases) {
    const ScreenSize got = mainScreenSize(c.displays);
    EXPECT_EQ(got, c.size) << c.what << ": " << got.width << "x" << got.height;
  }
}

}  // namespace
}  // namespace zv::app::account
