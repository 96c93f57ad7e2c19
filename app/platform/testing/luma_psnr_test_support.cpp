#include "app/platform/testing/luma_psnr_test_support.hpp"

#include <cmath>

namespace zv::app::platform::testing {

double lumaPsnr(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, int width, int height) {
  double squared = 0;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const double d = static_cast<double>(a[row * strideA + col]) - b[row * strideB + col];
      squared += d * d;
    }
  }
  if (squared == 0) return 99.0;
  const double mse = squared / (static_cast<double>(width) * height);
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace zv::app::platform::testing
