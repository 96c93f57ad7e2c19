#include "app/ui_kit/desktop_preview_view.hpp"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include "app/ui_kit/painting.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::ui_kit {
namespace {

struct Beam {
  qreal x1, x2, xe;
  double red, green, blue;
  qreal o1;
};
// o2 is 0.18 of o1 for every beam.
constexpr Beam kBeams[] = {
    {0.05, 0.26, 0.155, 0.16, 0.56, 0.98, 0.5},  {0.18, 0.42, 0.30, 0.28, 0.72, 1.0, 0.68},
    {0.34, 0.54, 0.44, 0.12, 0.46, 0.96, 0.62},  {0.58, 0.84, 0.71, 0.08, 0.34, 0.88, 0.48},
    {0.75, 1.08, 0.915, 0.05, 0.24, 0.76, 0.38},
};
// The beams are drawn small and scaled up smoothly, which softens them like a blur of a few pixels.
constexpr qreal kBeamScale = 1.0 / 3;

void paintPlaceholder(QPainter& p, const QRectF& area) {
  p.fillRect(area, QXTheme::linearGradient(area, {QXTheme::srgb(0.008, 0.106, 0.365), QXTheme::srgb(0.035, 0.212, 0.62),
                                                  QXTheme::srgb(0.012, 0.125, 0.42)}));
  const QSize small = (area.size() * kBeamScale).toSize().expandedTo(QSize(1, 1));
  QImage beams(small, QImage::Format_ARGB32_Premultiplied);
  beams.fill(Qt::transparent);
  {
    QPainter b(&beams);
    b.setRenderHint(QPainter::Antialiasing);
    const qreal w = small.width();
    const qreal h = small.height();
    const QPointF apex(0.46 * w, -0.12 * h);
    for (const Beam& beam : kBeams) {
      QPainterPath triangle;
      triangle.moveTo(apex);
      triangle.lineTo(beam.x1 * w, 1.05 * h);
      triangle.lineTo(beam.x2 * w, 1.05 * h);
      triangle.closeSubpath();
      QLinearGradient g(apex, QPointF(beam.xe * w, h));
      const QColor c = QXTheme::srgb(beam.red, beam.green, beam.blue);
      g.setColorAt(0, QXTheme::withOpacity(c, beam.o1));
      g.setColorAt(1, QXTheme::withOpacity(c, 0.18 * beam.o1));
      b.fillPath(triangle, g);
    }
  }
  p.drawImage(area, beams);
}

}  // namespace

std::optional<QImage> decodeDesktopSnapshot(const QByteArray& bytes) {
  if (bytes.isEmpty() || bytes.size() > kMaxSnapshotBytes) return std::nullopt;
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format();
  if (format != "png" && format != "jpeg") return std::nullopt;
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaxSnapshotSide || size.height() > kMaxSnapshotSide) return std::nullopt;
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return image;
}

QRectF fillSourceRect(QSizeF imageSize, QSizeF area) {
  if (imageSize.isEmpty() || area.isEmpty()) return {};
  const qreal scale = std::max(area.width() / imageSize.width(), area.height() / imageSize.height());
  const QSizeF shown = area / scale;
  return {(imageSize.width() - shown.width()) / 2, (imageSize.height() - shown.height()) / 2, shown.width(),
          shown.height()};
}

QXDesktopPreviewView::QXDesktopPreviewView(const QByteArray& jpegData, QWidget* parent) : QWidget(parent) {
  setImageData(jpegData);
}

void QXDesktopPreviewView::setImageData(const QByteArray& data) {
  image_ = decodeDesktopSnapshot(data);
  update();
}

void QXDesktopPreviewView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  prepare(p);
  const QRectF area = rect();
  p.setClipRect(area);
  if (image_) {
    p.drawImage(area, *image_, fillSourceRect(image_->size(), area.size()));
  } else {
    paintPlaceholder(p, area);
  }
}

}  // namespace zv::app::ui_kit
