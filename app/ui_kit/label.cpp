#include "app/ui_kit/label.hpp"

#include "app/ui_kit/fonts.hpp"

namespace zv::app::ui_kit {

QXLabel::QXLabel(const QString& text, qreal pixelSize, QFont::Weight weight, const QColor& colour, QWidget* parent)
    : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(text);
  setFont(uiFont(pixelSize, weight));
  setColour(colour);
}

void QXLabel::setColour(const QColor& colour) {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, colour);
  setPalette(p);
}

}  // namespace zv::app::ui_kit
