#pragma once
// The output size of a capture stream, by quality preset and route: even, at least 360 for a display and 256
// for a window, never above what a 16-bit size field holds. A display is never scaled up; a window is captured
// at up to twice its size (1.35 times on preset 2), so that small windows stay sharp.
#include <cstdint>

namespace zv::app::host {

struct CaptureSize {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool operator==(const CaptureSize&) const = default;
};

// width, height: the display's size. preset: 0 high, 1 balanced (and any unknown value), 2 low.
CaptureSize fullDisplayCaptureSize(double width, double height, int qualityPreset, bool isRelay);
// pointWidth, pointHeight: the window's frame size.
CaptureSize singleWindowCaptureSize(double pointWidth, double pointHeight, int qualityPreset);

}  // namespace zv::app::host
