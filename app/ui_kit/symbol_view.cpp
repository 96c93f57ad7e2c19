#include "app/ui_kit/symbol_view.hpp"

#include <cmath>

#include <QPainter>

#include "app/ui_kit/decorative.hpp"
#include "app/ui_kit/painting.hpp"
#include "app/ui_kit/symbols.hpp"

namespace zv::app::ui_kit {

QXSymbolView::QXSymbolView(const QString& symbol, qreal size, const QColor& colour, QWidget* parent)
    : QWidget(parent), symbol_(symbol), size_(size), colour_(colour) {
  setAttribute(Qt::WA_TranslucentBackground);
  const int side = static_cast<int>(std::ceil(size));
  setFixedSize(side, side);
  markDecorative(this);
}

void QXSymbolView::setSymbol(const QString& symbol) {
  if (symbol == symbol_) return;
  symbol_ = symbol;
  update();
}

void QXSymbolView::setColour(const QColor& colour) {
  if (colour == colour_) return;
  colour_ = colour;
  update();
}

QSize QXSymbolView::sizeHint() const { return size(); }

void QXSymbolView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  prepare(p);
  const QPointF centre = QRectF(rect()).center();
  const QPixmap pixmap = symbolPixmap(symbol_, size_, colour_, devicePixelRatioF());
  p.drawPixmap(QPointF(centre.x() - size_ / 2, centre.y() - size_ / 2), pixmap);
}

}  // namespace zv::app::ui_kit
