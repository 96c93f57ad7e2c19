#include "app/client_view/colour_conversion.hpp"

namespace zv::app::client_view {

YuvToRgb yuvToRgb(platform::ColourCoding coding) {
  double kr = 0.2126, kb = 0.0722;
  if (coding.matrix == platform::ColourMatrix::bt601) kr = 0.299, kb = 0.114;
  if (coding.matrix == platform::ColourMatrix::bt2020) kr = 0.2627, kb = 0.0593;
  const double kg = 1 - kr - kb;
  YuvToRgb out;
  out.cOffset = 128.0f / 255.0f;
  if (!coding.fullRange) {
    out.yOffset = 16.0f / 255.0f;
    out.yScale = 255.0f / 219.0f;
    out.cScale = 255.0f / 224.0f;
  }
  const auto f = [](double v) { return static_cast<float>(v); };
  out.matrix = {1, 0, f(2 * (1 - kr)),
                1, f(-2 * kb * (1 - kb) / kg), f(-2 * kr * (1 - kr) / kg),
                1, f(2 * (1 - kb)), 0};
  return out;
}

}  // namespace zv::app::client_view
