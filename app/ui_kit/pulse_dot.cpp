#include "app/ui_kit/pulse_dot.hpp"

#include <cmath>

#include <QPainter>

#include "app/ui_kit/painting.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::ui_kit {
namespace {

constexpr int kSwellMs = 1600;
// The halo at rest and swollen: scale of its 2.1 s diameter, and opacity.
constexpr qreal kRestScale = 0.72;
constexpr qreal kSwollenScale = 1.15;
constexpr qreal kRestOpacity = 0.65;
constexpr qreal kSwollenOpacity = 0.15;

}  // namespace

PulseDotLayers pulseDotLayers(bool isOnline, qreal size, qreal pulse) {
  PulseDotLayers layers;
  layers.colour = isOnline ? QXTheme::srgb(0.18, 0.86, 0.48) : QXTheme::withOpacity(QXTheme::systemGray(), 0.65);
  if (!isOnline) return layers;
  layers.halo = true;
  layers.haloDiameter = 2.1 * size * (kRestScale + (kSwollenScale - kRestScale) * pulse);
  layers.haloOpacity = 0.32 * (kRestOpacity + (kSwollenOpacity - kRestOpacity) * pulse);
  return layers;
}

QXLivePulseDot::QXLivePulseDot(bool isOnline, qreal size, QWidget* parent)
    : QWidget(parent), isOnline_(isOnline), size_(size) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Room for the swollen halo (2.1 s x 1.15), which reaches past the dot's own 1.8 s square.
  const int side = static_cast<int>(std::ceil(2.1 * kSwollenScale * size));
  setFixedSize(side, side);
  // Swells in 1.6 s and shrinks back in the next 1.6 s, easing both ways.
  animation_.setStartValue(0.0);
  animation_.setKeyValueAt(0.5, 1.0);
  animation_.setEndValue(0.0);
  animation_.setDuration(2 * kSwellMs);
  animation_.setLoopCount(-1);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    const qreal t = v.toDouble();
    pulse_ = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(t);
    update();
  });
}

void QXLivePulseDot::setOnline(bool isOnline) {
  if (isOnline == isOnline_) return;
  isOnline_ = isOnline;
  if (!isOnline) {
    animation_.stop();
  } else if (pulsing_ && isVisible()) {
    animation_.start();
  }
  update();
}

void QXLivePulseDot::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (isOnline_) pulsing_ = true;
  if (pulsing_ && isOnline_) {
    if (animation_.state() == QAbstractAnimation::Paused) {
      animation_.resume();
    } else if (animation_.state() == QAbstractAnimation::Stopped) {
      animation_.start();
    }
  }
}

void QXLivePulseDot::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (animation_.state() == QAbstractAnimation::Running) animation_.pause();
}

void QXLivePulseDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  prepare(p);
  const QPointF centre = QRectF(rect()).center();
  const PulseDotLayers layers = pulseDotLayers(isOnline_, size_, pulsing_ && isOnline_ ? pulse_ : 0);
  p.setPen(Qt::NoPen);
  if (layers.halo) {
    p.setBrush(QXTheme::withOpacity(layers.colour, layers.haloOpacity));
    p.drawEllipse(centre, layers.haloDiameter / 2, layers.haloDiameter / 2);
  }
  p.setBrush(layers.colour);
  p.drawEllipse(centre, size_ / 2, size_ / 2);
}

}  // namespace zv::app::ui_kit
