#pragma once
// From a picture's Y'CbCr samples to R'G'B': the range expansion of luma and of chroma (video range: luma
// (Y - 16) x 255/219, chroma (C - 128) x 255/224 around the midpoint) and the matrix of the picture's own
// standard. The renderer's shader takes these numbers as they are.
#include <array>

#include "app/platform/hevc_decoder/hevc_decompression_session.hpp"

namespace zv::app::client_view {

struct YuvToRgb {
  float yOffset = 0, yScale = 1;  // Y' = (Y - yOffset) x yScale, samples as 0..1
  float cOffset = 0, cScale = 1;  // Cb' = (Cb - cOffset) x cScale, likewise Cr'
  // R, G, B rows over (Y', Cb', Cr').
  std::array<float, 9> matrix{};
};

YuvToRgb yuvToRgb(platform::ColourCoding coding);

}  // namespace zv::app::client_view
