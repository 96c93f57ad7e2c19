#include "app/ui_kit/painting.hpp"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QPixmapCache>

namespace zv::app::ui_kit {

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

// path's shape blurred and tinted in the shadow's colour, at ratio, not yet moved by the offset; area gets the
// picture's place in path's coordinates.
QImage blurredShape(const QPainterPath& path, const Shadow& shadow, qreal ratio, QRectF& area) {
  area = path.boundingRect().adjusted(-shadow.blur, -shadow.blur, shadow.blur, shadow.blur);
  QImage mask((area.size() * ratio).toSize() + QSize(1, 1), QImage::Format_Alpha8);
  if (mask.isNull()) return {};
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
  return tinted;
}

// The shadow of a rounded rectangle drawn from nine pieces of one small blurred rounded rectangle, kept for the
// process: its corners as they are, and its edges and middle stretched from its middle line, which is what the
// blur gives all along a longer straight edge. The blur reaches 1.5 blur from where the shape changes.
bool paintRoundedShadow(QPainter& painter, const QRectF& rect, qreal radius, const Shadow& shadow, qreal ratio) {
  const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
  const qreal corner = std::ceil(r + 1.5 * shadow.blur) + 1;
  const qreal side = 2 * corner + 1;
  if (rect.width() < side || rect.height() < side) return false;
  const QString key = QStringLiteral("zv-shadow/%1/%2/%3/%4")
                          .arg(r)
                          .arg(shadow.blur)
                          .arg(shadow.colour.name(QColor::HexArgb))
                          .arg(ratio);
  QPixmap tile;
  if (!QPixmapCache::find(key, &tile)) {
    QRectF area;
    const QImage image = blurredShape(roundedPath(QRectF(0, 0, side, side), r), shadow, ratio, area);
    if (image.isNull()) return false;
    tile = QPixmap::fromImage(image);
    QPixmapCache::insert(key, tile);
  }
  // Logical cuts in the tile (its corner parts end at `edge`, its middle line is one point wide) and in the target.
  const qreal edge = shadow.blur + corner;
  const qreal tileSide = side + 2 * shadow.blur;
  const QRectF target = rect.adjusted(-shadow.blur, -shadow.blur, shadow.blur, shadow.blur).translated(shadow.offset);
  const qreal from[4] = {0, edge, edge + 1, tileSide};
  const qreal toX[4] = {target.left(), target.left() + edge, target.right() - (tileSide - edge - 1), target.right()};
  const qreal toY[4] = {target.top(), target.top() + edge, target.bottom() - (tileSide - edge - 1), target.bottom()};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      const QRectF to(QPointF(toX[column], toY[row]), QPointF(toX[column + 1], toY[row + 1]));
      const QRectF source(QPointF(from[column] * ratio, from[row] * ratio),
                          QPointF(from[column + 1] * ratio, from[row + 1] * ratio));
      painter.drawPixmap(to, tile, source);
    }
  }
  return true;
}

}  // namespace

void paintShadow(QPainter& painter, const QPainterPath& path, const Shadow& shadow) {
  if (shadow.colour.alpha() == 0) return;
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  QRectF area;
  QImage tinted = blurredShape(path, shadow, ratio, area);
  if (tinted.isNull()) return;
  tinted.setDevicePixelRatio(ratio);
  painter.drawImage(area.topLeft() + shadow.offset, tinted);
}

void paintSurface(QPainter& painter, const QRectF& rect, const Surface& surface) {
  const QPainterPath path = roundedPath(rect, surface.cornerRadius);
  if (surface.shadow && surface.shadow->colour.alpha() > 0) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (!paintRoundedShadow(painter, rect, surface.cornerRadius, *surface.shadow, ratio)) {
      paintShadow(painter, path, *surface.shadow);
    }
  }
  if (surface.fill) painter.fillPath(path, surface.fill(rect));
  if (surface.outlineWidth > 0 && surface.outline.alpha() > 0) {
    painter.strokePath(path, QPen(surface.outline, surface.outlineWidth));
  }
}

QPixmap paintPicture(QSize size, qreal ratio, const std::function<void(QPainter&)>& draw) {
  QPixmap picture((QSizeF(size) * ratio).toSize());
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  {
    QPainter p(&picture);
    prepare(p);
    draw(p);
  }
  return picture;
}

QPixmap sharedPicture(const QString& key, QSize size, qreal ratio, const std::function<void(QPainter&)>& draw) {
  const QString full = QStringLiteral("%1/%2x%3@%4").arg(key).arg(size.width()).arg(size.height()).arg(ratio);
  QPixmap picture;
  if (QPixmapCache::find(full, &picture)) return picture;
  picture = paintPicture(size, ratio, draw);
  QPixmapCache::insert(full, picture);
  return picture;
}

const QPixmap& PaintCache::get(QSize size, qreal ratio, const std::function<void(QPainter&)>& draw) {
  const QSize pixels = (QSizeF(size) * ratio).toSize();
  if (pixmap_.size() == pixels && pixmap_.devicePixelRatio() == ratio) return pixmap_;
  pixmap_ = paintPicture(size, ratio, draw);
  return pixmap_;
}

}  // namespace zv::app::ui_kit
