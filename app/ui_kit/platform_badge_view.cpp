#include "app/ui_kit/platform_badge_view.hpp"

#include <cmath>

#include <QPainter>

#include "app/ui_kit/decorative.hpp"
#include "app/ui_kit/painting.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::ui_kit {
namespace {

Shadow tileShadow(qreal size) {
  return {QXTheme::withOpacity(QXTheme::brandBlue(), 0.22), 0.14 * size, QPointF(0, 0.06 * size)};
}

}  // namespace

PlatformGlyph platformGlyph(const QString& platform) {
  const QString p = platform.toLower();
  if (p == QLatin1String("macos")) return {QStringLiteral("apple.logo"), 0.52, {}, 0};
  if (p == QLatin1String("ios")) return {QStringLiteral("iphone"), 0.54, QStringLiteral("apple.logo"), 0.24};
  if (p == QLatin1String("windows")) return {QStringLiteral("square.grid.2x2.fill"), 0.48, {}, 0};
  return {QStringLiteral("desktopcomputer"), 0.48, {}, 0};
}

QXPlatformBadgeView::QXPlatformBadgeView(const QString& platform, qreal size, QWidget* parent)
    : QWidget(parent), glyph_(platformGlyph(platform)), size_(size) {
  setAttribute(Qt::WA_TranslucentBackground);
  const int side = static_cast<int>(std::ceil(size + 2 * shadowReach(tileShadow(size))));
  setFixedSize(side, side);
  markDecorative(this);
}

void QXPlatformBadgeView::setPlatform(const QString& platform) {
  const PlatformGlyph glyph = platformGlyph(platform);
  if (glyph == glyph_) return;
  glyph_ = glyph;
  update();
}

void QXPlatformBadgeView::setOpacity(qreal opacity) {
  if (opacity == opacity_) return;
  opacity_ = opacity;
  update();
}

void QXPlatformBadgeView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(opacity_);
  // Badges of one platform and size look alike: a list of devices draws each kind once.
  const QString key = QStringLiteral("zv-badge/%1/%2/%3").arg(glyph_.symbol, glyph_.mark).arg(size_);
  p.drawPixmap(0, 0, sharedPicture(key, size(), devicePixelRatioF(), [this](QPainter& q) { draw(q); }));
}

void QXPlatformBadgeView::draw(QPainter& p) {
  const QPointF centre = QRectF(rect()).center();
  const QRectF tile(centre.x() - size_ / 2, centre.y() - size_ / 2, size_, size_);
  paintSurface(p, tile, {.fill = &QXTheme::brandGradient, .outline = QColor::fromRgbF(1, 1, 1, 0.24),
                         .outlineWidth = 0.8, .cornerRadius = 0.26 * size_, .shadow = tileShadow(size_)});
  const qreal ratio = devicePixelRatioF();
  const qreal glyph = glyph_.scale * size_;
  const QRectF box(centre.x() - glyph / 2, centre.y() - glyph / 2, glyph, glyph);
  p.drawPixmap(box.topLeft(), symbolPixmap(glyph_.symbol, glyph, Qt::white, ratio));
  if (!glyph_.mark.isEmpty()) {
    // The small mark sits in the glyph's bottom-right corner, 2 right and 1 down.
    const qreal mark = glyph_.markScale * size_;
    const QPointF at = box.bottomRight() - QPointF(mark, mark) + QPointF(2, 1);
    p.drawPixmap(at, symbolPixmap(glyph_.mark, mark, Qt::white, ratio));
  }
}

}  // namespace zv::app::ui_kit
