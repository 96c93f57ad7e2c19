#include "app/host_tools/snapshot_jpeg.hpp"

#include <algorithm>

#include <QBuffer>
#include <QImage>

namespace zv::app::host_tools {
namespace {

std::uint8_t clamped(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

QByteArray jpegOf(const platform::I420Picture& picture, int height, int quality) {
  const int w = picture.width();
  const int h = std::min(height, picture.height());
  if (w <= 0 || h <= 0) return {};
  QImage image(w, h, QImage::Format_RGB888);
  // Video-range BT.601, as the capture writes it.
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = image.scanLine(y);
    const std::uint8_t* py = picture.y() + y * picture.strideY();
    const std::uint8_t* pu = picture.u() + (y / 2) * picture.strideUV();
    const std::uint8_t* pv = picture.v() + (y / 2) * picture.strideUV();
    for (int x = 0; x < w; ++x) {
      const int c = 298 * (py[x] - 16);
      const int d = pu[x / 2] - 128;
      const int e = pv[x / 2] - 128;
      row[3 * x] = clamped((c + 409 * e + 128) >> 8);
      row[3 * x + 1] = clamped((c - 100 * d - 208 * e + 128) >> 8);
      row[3 * x + 2] = clamped((c + 516 * d + 128) >> 8);
    }
  }
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  if (!image.save(&out, "JPEG", quality)) return {};
  return bytes;
}

}  // namespace zv::app::host_tools
