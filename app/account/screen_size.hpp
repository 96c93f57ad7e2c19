#pragma once
// The size of this machine's screen as the device record and presence report it.
#include <cstdint>
#include <vector>

#include "app/platform/screen_capture/screen_capture.hpp"

namespace zv::app::account {

struct ScreenSize {
  std::uint16_t width = 1920;
  std::uint16_t height = 1080;
  bool operator==(const ScreenSize&) const = default;
};

// The primary display's size (the first display's when none is primary), each side clamped to 0..65535;
// 1920 by 1080 without a display.
ScreenSize mainScreenSize(const std::vector<platform::CaptureDisplay>& displays);

}  // namespace zv::app::account
