#include "app/ui_kit/message_row.hpp"

#include <QHBoxLayout>
#include <QPainter>

#include "app/ui_kit/painting.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::ui_kit {

QXMessageRow::QXMessageRow(Kind kind, const QString& text, QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      symbol_(new QXSymbolView(QString(), 13, Qt::black, this)),
      label_(new QXLabel(text, 12, QFont::Normal, Qt::black, this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  label_->setWordWrap(true);
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(9, 9, 9, 9);
  row->setSpacing(6);
  row->addWidget(symbol_, 0, Qt::AlignTop);
  row->addWidget(label_, 1);
  setKind(kind);
}

QColor QXMessageRow::colour() const {
  return kind_ == Kind::error ? QXTheme::systemRed() : QXTheme::brandBlue();
}

void QXMessageRow::setKind(Kind kind) {
  kind_ = kind;
  symbol_->setSymbol(kind == Kind::error ? QStringLiteral("exclamationmark.circle.fill")
                                         : QStringLiteral("checkmark.circle.fill"));
  symbol_->setColour(colour());
  label_->setColour(colour());
  update();
}

void QXMessageRow::setText(const QString& text) {
  label_->setText(text);
  setAccessibleName(text);
}

void QXMessageRow::setInset(int inset) { layout()->setContentsMargins(inset, inset, inset, inset); }

void QXMessageRow::setCornerRadius(qreal radius) {
  cornerRadius_ = radius;
  update();
}

void QXMessageRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  prepare(p);
  p.fillPath(roundedPath(rect(), cornerRadius_), QXTheme::withOpacity(colour(), 0.08));
}

}  // namespace zv::app::ui_kit
