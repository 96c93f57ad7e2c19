#include "app/ui_kit/card.hpp"

#include <QPainter>

namespace zv::app::ui_kit {

QXCard::QXCard(Surface surface, QWidget* parent) : QWidget(parent), surface_(std::move(surface)) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void QXCard::setSurface(Surface surface) {
  surface_ = std::move(surface);
  update();
}

void QXCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  prepare(p);
  const qreal inset = surface_.outlineWidth / 2;
  paintSurface(p, QRectF(rect()).adjusted(inset, inset, -inset, -inset), surface_);
}

}  // namespace zv::app::ui_kit
