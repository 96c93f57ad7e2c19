#include "app/ui_kit/eliding_label.hpp"

#include <QAccessibleWidget>
#include <QPainter>

#include "app/ui_kit/accessible_reading.hpp"
#include "app/ui_kit/fonts.hpp"

namespace zv::app::ui_kit {

QXElidingLabel::QXElidingLabel(const QString& text, qreal pixelSize, QFont::Weight weight, const QColor& colour,
                               QWidget* parent)
    : QWidget(parent), colour_(colour) {
  // A screen reader reads it as the label it is, not as a filler.
  giveReading(this, [](QObject* object) -> QAccessibleInterface* {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
  });
  setFont(uiFont(pixelSize, weight));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setText(text);
}

void QXElidingLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

void QXElidingLabel::setColour(const QColor& colour) {
  if (colour == colour_) return;
  colour_ = colour;
  update();
}

QSize QXElidingLabel::sizeHint() const {
  const QFontMetrics m(font());
  return {m.horizontalAdvance(text_) + 1, m.height()};
}

QSize QXElidingLabel::minimumSizeHint() const { return {0, QFontMetrics(font()).height()}; }

void QXElidingLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(colour_);
  const QString shown = fontMetrics().elidedText(text_, Qt::ElideRight, width());
  p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace zv::app::ui_kit
