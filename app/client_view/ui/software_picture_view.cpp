#include "app/client_view/ui/software_picture_view.hpp"

#include <QPainter>

extern "C" {
#include <libswscale/swscale.h>
}

#include "app/client_view/decoded_picture.hpp"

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
  if (size.isEmpty() || frame.width() < 1 || frame.height() < 1) return {};
  *cache = sws_getCachedContext(*cache, frame.width(), frame.height(), AV_PIX_FMT_YUV420P, size.width(),
                                size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                nullptr, nullptr, nullptr);
  if (!*cache) return {};
  const platform::ColourCoding coding = frame.colourCoding();
  const int* coefficients = sws_getCoefficients(swsColourspace(coding.matrix));
  sws_setColorspaceDetails(*cache, coefficients, coding.fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
  QImage image(size, QImage::Format_RGB32);
  const std::uint8_t* src[3] = {frame.plane(0), frame.plane(1), frame.plane(2)};
  const int srcStride[3] = {frame.stride(0), frame.stride(1), frame.stride(2)};
  std::uint8_t* dst[1] = {image.bits()};
  const int dstStride[1] = {static_cast<int>(image.bytesPerLine())};
  sws_scale(*cache, src, srcStride, 0, frame.height(), dst, dstStride);
  return image;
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
  const FrameSlot::Frame latest = slot_.latest();
  counter_.drawing(latest.generation);
  if (!latest.picture || !latest.picture->hasFrame()) {
    converted_.reset();
    return;
  }
  const double w = width(), h = height();
  // The quad of the renderer, in pixels (y up in the quad's coordinates).
  const PictureQuad quad = pictureQuad(w, h, slot_.videoAspect(), viewport_);
  const double halfW = w / 2 * quad.halfX, halfH = h / 2 * quad.halfY;
  const QRectF target(w / 2 + quad.panX * w / 2 - halfW, h / 2 - quad.panY * h / 2 - halfH, 2 * halfW, 2 * halfH);
  const QSize size = target.size().toSize();
  if (latest.picture != converted_ || image_.size() != size) {
    image_ = convertWithSwscale(latest.picture->frame(), size, &sws_);
    converted_ = latest.picture;
  }
  painter.drawImage(target.topLeft(), image_);
}

}  // namespace zv::app::client_view::ui
