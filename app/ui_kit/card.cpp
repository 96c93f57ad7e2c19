#include "app/ui_kit/card.hpp"

#include <QPainter>

namespace zv::app::ui_kit {

QXCard::QXCard(Surface surface, QWidget* parent) : QWidget(parent), surface_(std::move(surface)) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void QXCard::setSurface(Surface surface) {
  surface_ = std::move(surface);
  cache_.invalidate();
  update();
}

void QXCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, cache_.get(size(), devicePixelRatioF(), [this](QPainter& q) {
    const qreal inset = surface_.outlineWidth / 2;
    paintSurface(q, QRectF(rect()).adjusted(inset, inset, -inset, -inset), surface_);
  }));
}

}  // namespace zv::app::ui_kit
