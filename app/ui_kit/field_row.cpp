#include "app/ui_kit/field_row.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/painting.hpp"
#include "app/ui_kit/symbol_view.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::ui_kit {

QXFieldRow::QXFieldRow(const QString& symbol, const QString& placeholder, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(11, 11, 11, 11);
  row->setSpacing(10);
  auto* box = new QWidget(this);
  box->setFixedWidth(18);
  auto* boxLayout = new QHBoxLayout(box);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  boxLayout->addWidget(new QXSymbolView(symbol, 13, QXTheme::brandBlue(), box), 0, Qt::AlignCenter);
  row->addWidget(box);

  edit_->setFrame(false);
  edit_->setFont(uiFont(13.5));
  edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
  QPalette p = edit_->palette();
  p.setColor(QPalette::Base, Qt::transparent);
  p.setColor(QPalette::Text, QXTheme::labelPrimary());
  p.setColor(QPalette::PlaceholderText, QXTheme::withOpacity(QXTheme::labelSecondary(), 0.9));
  edit_->setPalette(p);
  row->addWidget(edit_, 1);
  setPlaceholder(placeholder);
  setFocusProxy(edit_);
  edit_->installEventFilter(this);
}

bool QXFieldRow::eventFilter(QObject* watched, QEvent* event) {
  // The border is the row's, so the row repaints when its field gains or loses the caret.
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

void QXFieldRow::setPlaceholder(const QString& placeholder) {
  edit_->setPlaceholderText(placeholder);
  edit_->setAccessibleName(placeholder);
}

void QXFieldRow::setPasswordMode(bool hidden) { edit_->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal); }

void QXFieldRow::setVerticalInset(int inset) {
  QMargins m = layout()->contentsMargins();
  m.setTop(inset);
  m.setBottom(inset);
  layout()->setContentsMargins(m);
}

void QXFieldRow::setTrailingWidget(QWidget* widget) {
  widget->setParent(this);
  static_cast<QHBoxLayout*>(layout())->addWidget(widget);
}

void QXFieldRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  prepare(p);
  p.fillPath(roundedPath(rect(), 10), QXTheme::pageBg());
  if (edit_->hasFocus()) {
    p.strokePath(roundedPath(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10),
                 QPen(QXTheme::withOpacity(QXTheme::brandBlue(), 0.45), 1.5));
  }
}

}  // namespace zv::app::ui_kit
