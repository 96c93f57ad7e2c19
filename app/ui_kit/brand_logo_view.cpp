#include "app/ui_kit/brand_logo_view.hpp"

#include <cmath>

#include <QPainter>

#include "app/ui_kit/decorative.hpp"
#include "app/ui_kit/painting.hpp"
#include "app/ui_kit/symbols.hpp"

namespace zv::app::ui_kit {
namespace {

Shadow logoShadow(qreal size) { return {QColor::fromRgbF(0, 0, 0, 0.24), 0.16 * size, QPointF(0, 0.07 * size)}; }

}  // namespace

QXBrandLogoView::QXBrandLogoView(qreal size, QWidget* parent) : QWidget(parent), size_(size) {
  setAttribute(Qt::WA_TranslucentBackground);
  const int side = static_cast<int>(std::ceil(size + 2 * shadowReach(logoShadow(size))));
  setFixedSize(side, side);
  markDecorative(this);
}

QRectF QXBrandLogoView::square() const {
  const QPointF centre = QRectF(rect()).center();
  return {centre.x() - size_ / 2, centre.y() - size_ / 2, size_, size_};
}

void QXBrandLogoView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Its blurred shadow is drawn once per size for the process.
  p.drawPixmap(0, 0, sharedPicture(QStringLiteral("zv-brandLogo/%1").arg(size_), size(), devicePixelRatioF(),
                                   [this](QPainter& q) {
                                     const QRectF area = square();
                                     const QPainterPath tile = roundedPath(area, 0.235 * size_);
                                     paintShadow(q, tile, logoShadow(size_));
                                     q.save();
                                     q.setClipPath(tile);
                                     q.drawPixmap(area.topLeft(), brandPixmap(size_, devicePixelRatioF()));
                                     q.restore();
                                     q.strokePath(tile, QPen(QColor::fromRgbF(1, 1, 1, 0.24), 0.9));
                                   }));
}

}  // namespace zv::app::ui_kit
