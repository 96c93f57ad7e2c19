#include "app/host/capture_size.hpp"

#include <gtest/gtest.h>

namespace zv::app::host {
namespace {

TEST(CaptureSize, DisplaysByPresetAndRoute) {
  struct Case {
    double w, h;
    int preset;
    bool relay;
    CaptureSize expected;
  };
  const Case cases[] = {
      {3840, 2160, 1, false, {1920, 1080}},
      {3840, 2160, 1, true, {1440, 810}},
      {3840, 2160, 2, false, {1280, 720}},
      {3840, 2160, 2, true, {1280, 720}},
      {3840, 2160, 0, false, {2560, 1440}},
      {3840, 2160, 7, false, {1920, 1080}},  // an unknown preset counts as balanced
      {1512, 982, 0, false, {1512, 982}},    // never scaled up
      {1512, 982, 1, true, {1440, 934}},     // 935.2 rounds to 935, made even
      {640, 300, 1, false, {640, 360}},      // each side raised to 360 on its own
      {1e9, 1e9, 1, false, {1920, 1920}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fullDisplayCaptureSize(c.w, c.h, c.preset, c.relay), c.expected)
        << c.w << "x" << c.h << " preset " << c.preset << (c.relay ? " relay" : "");
  }
}

TEST(CaptureSize, WindowsByPreset) {
  struct Case {
    double w, h;
    int preset;
    CaptureSize expected;
  };
  const Case cases[] = {
      {300, 150, 1, {600, 400}},    // height raised to 200, scale capped at 2
      {2000, 1000, 2, {1440, 720}},
      {100, 100, 0, {400, 400}},
      {100, 100, 1, {400, 400}},
      {100, 100, 2, {270, 270}},
      {4096, 128, 1, {2048, 256}},  // 100 raised to the window minimum
      {100000, 200, 0, {2560, 256}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(singleWindowCaptureSize(c.w, c.h, c.preset), c.expected) << c.w << "x" << c.h << " preset " << c.preset;
  }
}

}  // namespace
}  // namespace zv::app::host
