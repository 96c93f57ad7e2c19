#include "app/ui_kit/filled_button.hpp"

#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::ui_kit {
namespace {

constexpr int kSpinnerSteps = 12;
constexpr auto kSpinnerTick = std::chrono::milliseconds(80);

}  // namespace

QXFilledButton::QXFilledButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  setFont(uiFont(13));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TranslucentBackground);
  spinnerTimer_.setInterval(kSpinnerTick);
  connect(&spinnerTimer_, &QTimer::timeout, this, [this] {
    spinnerStep_ = (spinnerStep_ + 1) % kSpinnerSteps;
    update();
  });
  updateAccessibleName();
}

void QXFilledButton::setText(const QString& text) {
  if (text == this->text()) return;
  QAbstractButton::setText(text);
  updateAccessibleName();
  updateGeometry();
}

void QXFilledButton::setSurface(Surface surface) {
  surface_ = std::move(surface);
  update();
}

void QXFilledButton::setHoverLook(Surface surface, qreal scale) {
  hoverSurface_ = std::move(surface);
  hoverScale_ = scale;
  update();
}

void QXFilledButton::setSurfaceMargin(qreal margin) {
  surfaceMargin_ = margin;
  updateGeometry();
  update();
}

void QXFilledButton::setDisabledFill(const QColor& colour) {
  disabledFill_ = colour;
  update();
}

void QXFilledButton::setContentColor(const QColor& colour) {
  if (colour == content_) return;
  content_ = colour;
  update();
}

void QXFilledButton::setSymbol(const QString& symbol, qreal size) {
  symbol_ = symbol;
  symbolSize_ = size;
  updateGeometry();
  update();
}

void QXFilledButton::setSymbolRotation(qreal degrees) {
  symbolRotation_ = degrees;
  update();
}

void QXFilledButton::setInsets(qreal horizontal, qreal vertical) {
  insetH_ = horizontal;
  insetV_ = vertical;
  updateGeometry();
}

void QXFilledButton::setSpacing(qreal spacing) {
  spacing_ = spacing;
  updateGeometry();
}

void QXFilledButton::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  updateSpinner();
  updateGeometry();
  update();
}

void QXFilledButton::setBusyText(const QString& text) {
  busyText_ = text;
  update();
}

void QXFilledButton::setSpinnerSize(qreal size) {
  spinnerSize_ = size;
  updateGeometry();
}

QString QXFilledButton::shownText() const { return busy_ && busyText_ ? *busyText_ : text(); }

qreal QXFilledButton::leadingSize() const {
  if (busy_) return spinnerSize_;
  return symbol_.isEmpty() ? 0 : symbolSize_;
}

QSize QXFilledButton::sizeHint() const {
  const QFontMetricsF metrics(font());
  const QString t = shownText();
  const qreal lead = leadingSize();
  qreal width = t.isEmpty() ? 0 : metrics.horizontalAdvance(t);
  if (lead > 0) width += lead + (t.isEmpty() ? 0 : spacing_);
  const qreal height = std::max(t.isEmpty() ? 0 : metrics.height(), lead);
  return QSize(static_cast<int>(std::ceil(width + 2 * (insetH_ + surfaceMargin_))),
               static_cast<int>(std::ceil(height + 2 * (insetV_ + surfaceMargin_))));
}

QSize QXFilledButton::minimumSizeHint() const { return sizeHint(); }

void QXFilledButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  prepare(p);
  const bool hovered = hoverSurface_ && underMouse() && isEnabled();
  Surface surface = hovered ? *hoverSurface_ : surface_;
  const qreal inset = surfaceMargin_ + surface.outlineWidth / 2;
  const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  if (hovered && hoverScale_ != 1) {
    p.translate(area.center());
    p.scale(hoverScale_, hoverScale_);
    p.translate(-area.center());
  }
  if (!isEnabled() && disabledFill_) surface.fill = Surface::colour(*disabledFill_);
  paintSurface(p, area, surface);
  if (hasFocus()) {
    p.strokePath(roundedPath(area.adjusted(1, 1, -1, -1), surface.cornerRadius),
                 QPen(QXTheme::withOpacity(QXTheme::brandBlue(), 0.55), 2));
  }
  if (isDown()) p.fillPath(roundedPath(area, surface.cornerRadius), QColor::fromRgbF(0, 0, 0, 0.08));

  QColor colour = content_;
  if (!isEnabled() && !disabledFill_) colour = QXTheme::withOpacity(colour, 0.45);
  const QFontMetricsF metrics(font());
  const QString t = shownText();
  const qreal lead = leadingSize();
  const qreal textWidth = t.isEmpty() ? 0 : metrics.horizontalAdvance(t);
  const qreal contentWidth = textWidth + lead + (lead > 0 && !t.isEmpty() ? spacing_ : 0);
  qreal x = area.center().x() - contentWidth / 2;
  const qreal midY = area.center().y();

  if (busy_) {
    // Twelve spokes, the brightest turning round.
    p.save();
    p.translate(x + lead / 2, midY);
    const qreal outer = lead / 2;
    for (int i = 0; i < kSpinnerSteps; ++i) {
      const int age = (spinnerStep_ - i + kSpinnerSteps) % kSpinnerSteps;
      p.setPen(QPen(QXTheme::withOpacity(colour, 1.0 - 0.07 * age), std::max<qreal>(1.5, lead / 8), Qt::SolidLine,
                    Qt::RoundCap));
      p.drawLine(QPointF(0, -outer * 0.45), QPointF(0, -outer));
      p.rotate(360.0 / kSpinnerSteps);
    }
    p.restore();
  } else if (lead > 0) {
    const QPixmap pixmap = symbolPixmap(symbol_, lead, colour, devicePixelRatioF());
    p.save();
    p.translate(x + lead / 2, midY);
    p.rotate(symbolRotation_);
    p.drawPixmap(QPointF(-lead / 2, -lead / 2), pixmap);
    p.restore();
  }
  if (lead > 0) x += lead + (t.isEmpty() ? 0 : spacing_);
  if (!t.isEmpty()) {
    p.setPen(colour);
    p.setFont(font());
    p.drawText(QRectF(x, area.top(), textWidth + 1, area.height()), Qt::AlignVCenter | Qt::AlignLeft, t);
  }
}

bool QXFilledButton::event(QEvent* event) {
  if (event->type() == QEvent::ToolTipChange) updateAccessibleName();
  if (hoverSurface_ && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) update();
  return QAbstractButton::event(event);
}

void QXFilledButton::keyPressEvent(QKeyEvent* event) {
  // A focused button is what Return acts on (a dialog's default button would be a push button's).
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void QXFilledButton::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  if (event->type() == QEvent::FontChange) updateGeometry();
}

void QXFilledButton::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  updateSpinner();
}

void QXFilledButton::hideEvent(QHideEvent* event) {
  QAbstractButton::hideEvent(event);
  updateSpinner();
}

void QXFilledButton::updateSpinner() {
  // The spinner turns only while it can be seen.
  if (busy_ && isVisible()) {
    if (!spinnerTimer_.isActive()) spinnerTimer_.start();
  } else {
    spinnerTimer_.stop();
  }
}

void QXFilledButton::updateAccessibleName() { setAccessibleName(text().isEmpty() ? toolTip() : text()); }

}  // namespace zv::app::ui_kit
