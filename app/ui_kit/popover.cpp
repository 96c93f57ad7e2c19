#include "app/ui_kit/popover.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "app/ui_kit/painting.hpp"

namespace zv::app::ui_kit {
namespace {

constexpr int kArrow = 8;     // height of the arrow above the panel
constexpr int kMargin = 1;    // keeps the outline inside the window
constexpr qreal kCorner = 12;

}  // namespace

QXPopover::QXPopover(int contentWidth, int padding, int spacing, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      content_(new QVBoxLayout(this)) {
  content_->setContentsMargins(kMargin + padding, kMargin + kArrow + padding, kMargin + padding, kMargin + padding);
  content_->setSpacing(spacing);
  content_->setSizeConstraint(QLayout::SetFixedSize);
  setMinimumWidth(contentWidth + 2 * kMargin);
  setMaximumWidth(contentWidth + 2 * kMargin);
}

void QXPopover::openBelow(QWidget* anchor) {
  adjustSize();
  const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
  QPoint at(below.x() - width() / 2, below.y() - kMargin + 2);
  if (const QScreen* screen = anchor->screen()) {
    const QRect area = screen->availableGeometry();
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
  }
  arrowX_ = below.x() - at.x();
  setMask(QRegion(shape().toFillPolygon().toPolygon()));
  move(at);
  show();
  raise();
}

QPainterPath QXPopover::shape() const {
  const QRectF panel = QRectF(rect()).adjusted(kMargin, kMargin + kArrow, -kMargin, -kMargin);
  const qreal x = std::clamp(arrowX_, panel.left() + kCorner + kArrow, panel.right() - kCorner - kArrow);
  QPainterPath arrow;
  arrow.moveTo(x - kArrow, panel.top() + 0.5);
  arrow.lineTo(x, panel.top() - kArrow);
  arrow.lineTo(x + kArrow, panel.top() + 0.5);
  arrow.closeSubpath();
  return roundedPath(panel, kCorner).united(arrow);
}

void QXPopover::paintEvent(QPaintEvent*) {
  QPainter p(this);
  prepare(p);
  p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.12), 1));
  p.setBrush(Qt::white);
  p.drawPath(shape());
}

void QXPopover::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A desktop without a compositor draws no transparent window: the shape cuts the panel out instead.
  setMask(QRegion(shape().toFillPolygon().toPolygon()));
}

void QXPopover::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  emit closed();
}

}  // namespace zv::app::ui_kit
