#pragma once
// Peak signal-to-noise ratio of the luma planes of two pictures of one size, in dB (99 for identical pictures):
// what tests use to tell whether a picture survived the way through.
#include <cstdint>

namespace zv::app::platform::testing {

double lumaPsnr(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, int width, int height);

}  // namespace zv::app::platform::testing
