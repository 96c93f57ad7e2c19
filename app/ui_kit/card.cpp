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

void QXCard::sharePicture(QString key) {
  sharedKey_ = std::move(key);
  cache_.invalidate();
  update();
}

void QXCard::paintEvent(QPaintEvent*) {
  const auto draw = [this](QPainter& q) {
    const qreal inset = surface_.outlineWidth / 2;
    paintSurface(q, QRectF(rect()).adjusted(inset, inset, -inset, -inset), surface_);
  };
  QPainter p(this);
  if (sharedKey_.isEmpty()) {
    p.drawPixmap(0, 0, cache_.get(size(), devicePixelRatioF(), draw));
    return;
  }
  p.drawPixmap(0, 0, sharedPicture(sharedKey_, size(), devicePixelRatioF(), draw));
}

}  // namespace zv::app::ui_kit
