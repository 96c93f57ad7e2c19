#include "app/platform/video/i420_picture.hpp"

#include <cmath>

namespace zv::app::platform {

I420Picture::I420Picture(int width, int height)
    : width_(width), height_(height), bytes_(lumaSize() + 2 * chromaSize()) {
  // Black at video range: Y 16, U and V at the middle.
  std::fill(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(lumaSize()), std::uint8_t{16});
  std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(lumaSize()), bytes_.end(), std::uint8_t{128});
}

std::shared_ptr<I420Picture> I420Picture::create(int width, int height) {
  if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) return nullptr;
  return std::shared_ptr<I420Picture>(new I420Picture(width, height));
}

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

}  // namespace zv::app::platform
