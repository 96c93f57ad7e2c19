#include "app/ui_kit/painting.hpp"

#include <algorithm>
#include <cmath>

#include <QImage>

namespace zv::app::ui_kit {
namespace {

// One pass of a box blur along rows (or, transposed, columns) of an alpha image; three passes approach a
// Gaussian whose standard deviation is about the radius / 2.
void boxBlurAlpha(QImage& image, int radius, bool vertical) {
  const int w = image.width();
  const int h = image.height();
  const int lines = vertical ? w : h;
  const int length = vertical ? h : w;
  // The pixels once: scanLine() checks for a shared copy on every call.
  uchar* const bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const qsizetype step = vertical ? stride : 1;
  std::vector<int> line(length);
  for (int l = 0; l < lines; ++l) {
    uchar* const start = vertical ? bits + l : bits + l * stride;
    for (int i = 0; i < length; ++i) line[i] = start[i * step];
    int sum = 0;
    const int window = 2 * radius + 1;
    for (int i = -radius; i <= radius; ++i) sum += line[std::clamp(i, 0, length - 1)];
    for (int i = 0; i < length; ++i) {
      start[i * step] = static_cast<uchar>(sum / window);
      sum += line[std::min(i + radius + 1, length - 1)] - line[std::max(i - radius, 0)];
    }
  }
}

}  // namespace

void prepare(QPainter& painter) {
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
}

QPainterPath roundedPath(const QRectF& rect, qreal radius) {
  QPainterPath path;
  const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
  path.addRoundedRect(rect, r, r);
  return path;
}

qreal shadowReach(const Shadow& shadow) {
  return shadow.blur + std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y()));
}

void paintShadow(QPainter& painter, const QPainterPath& path, const Shadow& shadow) {
  if (shadow.colour.alpha() == 0) return;
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QRectF area = path.boundingRect().adjusted(-shadow.blur, -shadow.blur, shadow.blur, shadow.blur);
  QImage mask((area.size() * ratio).toSize() + QSize(1, 1), QImage::Format_Alpha8);
  if (mask.isNull()) return;
  mask.fill(0);
  {
    QPainter m(&mask);
    m.setRenderHint(QPainter::Antialiasing);
    m.scale(ratio, ratio);
    m.translate(-area.topLeft());
    m.fillPath(path, Qt::black);
  }
  const int radius = std::max(1, static_cast<int>(std::lround(shadow.blur * ratio / 2)));
  for (int pass = 0; pass < 3; ++pass) {
    boxBlurAlpha(mask, radius, false);
    boxBlurAlpha(mask, radius, true);
  }
  QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
  tinted.fill(shadow.colour);
  {
    QPainter t(&tinted);
    t.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    t.drawImage(0, 0, mask);
  }
  tinted.setDevicePixelRatio(ratio);
  painter.drawImage(area.topLeft() + shadow.offset, tinted);
}

void paintSurface(QPainter& painter, const QRectF& rect, const Surface& surface) {
  const QPainterPath path = roundedPath(rect, surface.cornerRadius);
  if (surface.shadow) paintShadow(painter, path, *surface.shadow);
  if (surface.fill) painter.fillPath(path, surface.fill(rect));
  if (surface.outlineWidth > 0 && surface.outline.alpha() > 0) {
    painter.strokePath(path, QPen(surface.outline, surface.outlineWidth));
  }
}

const QPixmap& PaintCache::get(QSize size, qreal ratio, const std::function<void(QPainter&)>& draw) {
  const QSize pixels = (QSizeF(size) * ratio).toSize();
  if (pixmap_.size() == pixels && pixmap_.devicePixelRatio() == ratio) return pixmap_;
  pixmap_ = QPixmap(pixels);
  pixmap_.setDevicePixelRatio(ratio);
  pixmap_.fill(Qt::transparent);
  QPainter p(&pixmap_);
  prepare(p);
  draw(p);
  return pixmap_;
}

}  // namespace zv::app::ui_kit
