#include "app/client_view/ui/software_picture_view.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QPainter>

extern "C" {
#include <libswscale/swscale.h>
}

#include "app/platform/hevc_decoder/decoded_picture.hpp"

namespace zv::app::client_view::ui {
namespace {

int swsColourspace(platform::ColourMatrix matrix) {
  switch (matrix) {
    case platform::ColourMatrix::bt601:
      return SWS_CS_ITU601;
    case platform::ColourMatrix::bt2020:
      return SWS_CS_BT2020;
    default:
      return SWS_CS_ITU709;
  }
}

}  // namespace

QImage convertWithSwscale(const platform::DecodedFrame& frame, QSize size, SwsContext** cache) {
  return convertWithSwscale(frame, QRect(0, 0, frame.width(), frame.height()), size, cache);
}

QImage convertWithSwscale(const platform::DecodedFrame& frame, const QRect& source, QSize size, SwsContext** cache) {
  if (size.isEmpty() || source.isEmpty() || source.left() % 2 || source.top() % 2 ||
      !QRect(0, 0, frame.width(), frame.height()).contains(source)) {
    return {};
  }
  *cache = sws_getCachedContext(*cache, source.width(), source.height(), AV_PIX_FMT_YUV420P, size.width(),
                                size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                nullptr, nullptr, nullptr);
  if (!*cache) return {};
  const platform::ColourCoding coding = frame.colourCoding();
  const int* coefficients = sws_getCoefficients(swsColourspace(coding.matrix));
  sws_setColorspaceDetails(*cache, coefficients, coding.fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
  QImage image(size, QImage::Format_RGB32);
  const int x = source.left(), y = source.top();
  const std::uint8_t* src[3] = {frame.plane(0) + y * frame.stride(0) + x,
                                frame.plane(1) + y / 2 * frame.stride(1) + x / 2,
                                frame.plane(2) + y / 2 * frame.stride(2) + x / 2};
  const int srcStride[3] = {frame.stride(0), frame.stride(1), frame.stride(2)};
  std::uint8_t* dst[1] = {image.bits()};
  const int dstStride[1] = {static_cast<int>(image.bytesPerLine())};
  sws_scale(*cache, src, srcStride, 0, source.height(), dst, dstStride);
  return image;
}

std::optional<ShownPart> shownPart(const PictureQuad& quad, QSize view, QSize picture) {
  if (view.isEmpty() || picture.isEmpty()) return std::nullopt;
  const double w = view.width(), h = view.height();
  const double width = quad.halfX * w, height = quad.halfY * h;
  const double left = (1 + quad.panX) * w / 2 - width / 2, top = (1 - quad.panY) * h / 2 - height / 2;
  const double kx = width / picture.width(), ky = height / picture.height();
  // The picture's columns and rows under the view, widened to even edges.
  const auto span = [](double from, double to, double origin, double k, int count) {
    int a = static_cast<int>(std::floor((std::max(from, origin) - origin) / k));
    int b = static_cast<int>(std::ceil((std::min(to, origin + k * count) - origin) / k));
    a = std::clamp(a - a % 2, 0, count);
    b = std::clamp(b + b % 2, 0, count);
    return std::pair(a, b);
  };
  const auto [x0, x1] = span(0, w, left, kx, picture.width());
  const auto [y0, y1] = span(0, h, top, ky, picture.height());
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  const QPoint at(static_cast<int>(std::lround(left + x0 * kx)), static_cast<int>(std::lround(top + y0 * ky)));
  const QPoint end(static_cast<int>(std::lround(left + x1 * kx)), static_cast<int>(std::lround(top + y1 * ky)));
  if (end.x() <= at.x() || end.y() <= at.y()) return std::nullopt;
  return ShownPart{QRect(x0, y0, x1 - x0, y1 - y0), QSize(end.x() - at.x(), end.y() - at.y()), at};
}

SoftwarePictureView::SoftwarePictureView(FrameSlot& slot, QWidget* parent)
    : QWidget(parent), slot_(slot), waker_(slot, this) {
  setObjectName(QStringLiteral("softwarePictureView"));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

SoftwarePictureView::~SoftwarePictureView() { sws_freeContext(sws_); }

void SoftwarePictureView::setViewport(const Viewport& viewport) {
  viewport_ = viewport;
  update();
}

void SoftwarePictureView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  const FrameSlot::Frame latest = waker_.drawing();
  if (!latest.picture || !latest.picture->hasFrame()) {
    converted_.reset();
    return;
  }
  const platform::DecodedFrame& frame = latest.picture->frame();
  // In device pixels, so that a picture at its own size is not scaled again by the painter.
  const double dpr = devicePixelRatioF();
  const QSize view(static_cast<int>(std::lround(width() * dpr)), static_cast<int>(std::lround(height() * dpr)));
  const PictureQuad quad = pictureQuad(view.width(), view.height(), slot_.videoAspect(), viewport_);
  const auto part = shownPart(quad, view, QSize(frame.width(), frame.height()));
  if (!part) return;
  if (latest.picture != converted_ || part->source != convertedSource_ || part->size != convertedSize_) {
    image_ = convertWithSwscale(frame, part->source, part->size, &sws_);
    image_.setDevicePixelRatio(dpr);
    converted_ = latest.picture;
    convertedSource_ = part->source;
    convertedSize_ = part->size;
  }
  painter.drawImage(QPointF(part->at) / dpr, image_);
}

}  // namespace zv::app::client_view::ui
