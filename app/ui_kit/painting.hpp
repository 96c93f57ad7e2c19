#pragma once
// How the kit's pieces fill their shapes: a surface is a fill (a colour or a gradient over the shape's bounds),
// an optional outline, a corner radius (half the height or more makes a capsule) and an optional soft shadow.
#include <functional>
#include <optional>

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

namespace zv::app::ui_kit {

struct Shadow {
  QColor colour;
  qreal blur = 0;
  QPointF offset;
};

struct Surface {
  using Fill = std::function<QBrush(const QRectF&)>;
  Fill fill{};
  QColor outline = Qt::transparent;
  qreal outlineWidth = 0;
  qreal cornerRadius = 0;
  std::optional<Shadow> shadow{};

  static Fill colour(QColor c) {
    return [c](const QRectF&) { return QBrush(c); };
  }
};

// Antialiased shapes, text and smooth pixmap scaling.
void prepare(QPainter& painter);
QPainterPath roundedPath(const QRectF& rect, qreal radius);
// The surface drawn in rect: shadow, fill, then the outline centred on the edge.
void paintSurface(QPainter& painter, const QRectF& rect, const Surface& surface);
// A blurred copy of path's shape in the shadow's colour, moved by its offset.
void paintShadow(QPainter& painter, const QPainterPath& path, const Shadow& shadow);
// How far a shadow reaches beyond its shape on each side, so that a widget can leave room for it.
qreal shadowReach(const Shadow& shadow);

// A picture of size at ratio, transparent where draw (in logical pixels) leaves it.
QPixmap paintPicture(QSize size, qreal ratio, const std::function<void(QPainter&)>& draw);
// The picture kept for the process (in its pixmap cache) under key, size and ratio, drawn by draw when not kept:
// equal widgets of a long list share one.
QPixmap sharedPicture(const QString& key, QSize size, qreal ratio, const std::function<void(QPainter&)>& draw);

// A widget's drawing kept as a picture until its size, pixel ratio or content changes: blurred shadows are too dear
// to draw again on every paint of a long list.
class PaintCache {
 public:
  void invalidate() { pixmap_ = {}; }
  // The picture of size at ratio, drawn by draw (in logical pixels) when not kept.
  const QPixmap& get(QSize size, qreal ratio, const std::function<void(QPainter&)>& draw);

 private:
  QPixmap pixmap_;
};

}  // namespace zv::app::ui_kit
