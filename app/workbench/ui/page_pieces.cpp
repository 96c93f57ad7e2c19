#include "app/workbench/ui/page_pieces.hpp"

#include <QPainter>

#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/painting.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::workbench::ui {

using ui_kit::QXFilledButton;
using ui_kit::QXTheme;

QColor grey(double g) { return QColor::fromRgbF(g, g, g); }

QXFilledButton* symbolButton(const QString& symbol, qreal size, const QColor& colour, const QString& help,
                             const QString& objectName, QWidget* parent) {
  auto* b = new QXFilledButton(QString(), parent);
  b->setObjectName(objectName);
  b->setSymbol(symbol, size);
  b->setContentColor(colour);
  b->setInsets(2, 2);
  b->setToolTip(help);
  b->setAccessibleName(help);
  return b;
}

QXFilledButton* textButton(const QString& text, ButtonStyle style, const QString& objectName, QWidget* parent) {
  auto* b = new QXFilledButton(text, parent);
  b->setObjectName(objectName);
  b->setFont(ui_kit::uiFont(12, QFont::Medium));
  switch (style) {
    case ButtonStyle::prominent:
      b->setSurface({.fill = ui_kit::Surface::colour(QXTheme::brandBlue()), .cornerRadius = 6});
      b->setContentColor(Qt::white);
      b->setInsets(10, 4);
      break;
    case ButtonStyle::bordered:
      b->setSurface({.fill = ui_kit::Surface::colour(QXTheme::neutralActionFill()), .cornerRadius = 6});
      b->setContentColor(grey(0.15));
      b->setInsets(10, 4);
      break;
    case ButtonStyle::borderless:
      b->setContentColor(QXTheme::brandBlue());
      b->setInsets(2, 2);
      break;
  }
  return b;
}

QWidget* separatorLine(Qt::Orientation orientation, double opacity, QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setAttribute(Qt::WA_StyledBackground);
  line->setAutoFillBackground(true);
  QPalette p = line->palette();
  p.setColor(QPalette::Window, QColor::fromRgbF(0, 0, 0, opacity));
  line->setPalette(p);
  if (orientation == Qt::Horizontal) {
    line->setFixedHeight(1);
  } else {
    line->setFixedWidth(1);
  }
  return line;
}

FilledLabel::FilledLabel(const QString& text, qreal pixelSize, QFont::Weight weight, const QColor& colour,
                         const QColor& fill, qreal radius, QMargins insets, QWidget* parent)
    : QXLabel(text, pixelSize, weight, colour, parent), fill_(fill), radius_(radius) {
  setContentsMargins(insets);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FilledLabel::setFill(const QColor& fill) {
  fill_ = fill;
  update();
}

void FilledLabel::paintEvent(QPaintEvent* event) {
  {
    QPainter p(this);
    ui_kit::prepare(p);
    const QRectF r = rect();
    const qreal radius = std::min(radius_, r.height() / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawRoundedRect(r, radius, radius);
  }
  QXLabel::paintEvent(event);
}

}  // namespace zv::app::workbench::ui
