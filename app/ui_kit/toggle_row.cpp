#include "app/ui_kit/toggle_row.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/painting.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::ui_kit {
namespace {

constexpr qreal kInsetH = 14;
constexpr qreal kInsetV = 11;
constexpr qreal kSymbol = 13;
constexpr qreal kChevron = 11;
constexpr qreal kSpacing = 9;

}  // namespace

QXToggleRow::QXToggleRow(const QString& symbol, const QString& text, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
  setText(text);
  setAccessibleName(text);
  setFont(uiFont(13.5, QFont::Medium));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TranslucentBackground);
}

void QXToggleRow::setExpanded(bool expanded) {
  if (expanded == expanded_) return;
  expanded_ = expanded;
  update();
}

QSize QXToggleRow::sizeHint() const {
  const QFontMetricsF m(font());
  const qreal width = kSymbol + kSpacing + m.horizontalAdvance(text()) + kSpacing + kChevron + 2 * kInsetH;
  return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(m.height() + 2 * kInsetV)));
}

void QXToggleRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  prepare(p);
  const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  paintSurface(p, area, {.fill = Surface::colour(QXTheme::pageBg()), .outline = QColor::fromRgbF(0, 0, 0, 0.06),
                         .outlineWidth = 1, .cornerRadius = 10});
  if (hasFocus()) p.strokePath(roundedPath(area.adjusted(1, 1, -1, -1), 10), QPen(QXTheme::brandBlue(), 2));
  const qreal ratio = devicePixelRatioF();
  const qreal mid = area.center().y();
  p.drawPixmap(QPointF(kInsetH, mid - kSymbol / 2), symbolPixmap(symbol_, kSymbol, QXTheme::brandBlue(), ratio));
  p.setPen(QXTheme::labelPrimary());
  p.setFont(font());
  const qreal textLeft = kInsetH + kSymbol + kSpacing;
  p.drawText(QRectF(textLeft, 0, area.width() - textLeft - kInsetH - kChevron - kSpacing, height()),
             Qt::AlignVCenter | Qt::AlignLeft, text());
  const QString chevron = expanded_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
  p.drawPixmap(QPointF(area.right() - kInsetH - kChevron, mid - kChevron / 2),
               symbolPixmap(chevron, kChevron, QXTheme::labelSecondary(), ratio));
}

}  // namespace zv::app::ui_kit
