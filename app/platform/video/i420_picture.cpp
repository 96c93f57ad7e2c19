#include "app/platform/video/i420_picture.hpp"

#include <algorithm>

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

}  // namespace zv::app::platform
