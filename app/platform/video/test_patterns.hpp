#pragma once
// Pictures for tests and benchmarks: a pattern that moves with the frame number, with detail the encoder has to
// spend bits on.
#include <algorithm>
#include <cstdint>

#include "app/platform/video/i420_picture.hpp"

namespace zv::app::platform::testing {

// Diagonal colour bands shifted by frame, and a grain that changes every frame when noisy.
inline std::shared_ptr<I420Picture> movingPattern(int width, int height, int frame, bool noisy = false) {
  auto picture = I420Picture::create(width, height);
  std::uint32_t seed = 2166136261u ^ static_cast<std::uint32_t>(frame);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      int value = 16 + ((col + row + frame * 4) % 128) + ((col / 32 + row / 32) % 2) * 64;
      if (noisy) {
        seed = seed * 1664525u + 1013904223u;
        value += static_cast<int>(seed >> 28) - 8;
      }
      picture->y()[row * picture->strideY() + col] = static_cast<std::uint8_t>(std::clamp(value, 16, 235));
    }
  }
  for (int row = 0; row < height / 2; ++row) {
    for (int col = 0; col < width / 2; ++col) {
      picture->u()[row * picture->strideUV() + col] = static_cast<std::uint8_t>(64 + (col * 2 + frame) % 128);
      picture->v()[row * picture->strideUV() + col] = static_cast<std::uint8_t>(64 + (row * 2) % 128);
    }
  }
  return picture;
}

}  // namespace zv::app::platform::testing
