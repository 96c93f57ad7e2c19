#include "app/host/capture_size.hpp"

#include <algorithm>
#include <cmath>

namespace zv::app::host {
namespace {

// Rounded half away from zero, the lowest bit cleared, raised to the minimum and kept within 16 bits.
std::uint16_t evenSide(double value, int minimum) {
  const double rounded = std::isfinite(value) ? std::round(value) : 0;
  const auto side = static_cast<long long>(std::clamp(rounded, 0.0, 65534.0)) & ~1LL;
  return static_cast<std::uint16_t>(std::max<long long>(side, minimum));
}

}  // namespace

CaptureSize fullDisplayCaptureSize(double width, double height, int qualityPreset, bool isRelay) {
  const double longEdge = std::max(width, height);
  double scale = 1;
  if (!isRelay || qualityPreset == 2) {
    const double limit = qualityPreset == 0 ? 2560 : qualityPreset == 2 ? 1280 : 1920;
    if (limit < longEdge) scale = limit / longEdge;
  } else if (longEdge > 1440) {
    scale = 1440 / longEdge;
  }
  return {evenSide(width * scale, 360), evenSide(height * scale, 360)};
}

CaptureSize singleWindowCaptureSize(double pointWidth, double pointHeight, int qualityPreset) {
  const double a = std::max(pointWidth, 200.0), b = std::max(pointHeight, 200.0);
  const double longEdge = std::max(a, b);
  double scale;
  if (qualityPreset == 0) {
    scale = std::min(2560 / longEdge, 2.0);
  } else if (qualityPreset == 2) {
    scale = std::min(1440 / longEdge, 1.35);
  } else {
    scale = std::min(2048 / longEdge, 2.0);
  }
  return {evenSide(a * scale, 256), evenSide(b * scale, 256)};
}

}  // namespace zv::app::host
