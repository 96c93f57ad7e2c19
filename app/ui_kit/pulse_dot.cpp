#include "app/ui_kit/pulse_dot.hpp"

#include <cmath>

#include <QEasingCurve>
#include <QPainter>

#include "app/ui_kit/decorative.hpp"
#include "app/ui_kit/painting.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::ui_kit {
namespace {

constexpr qint64 kSwellMs = 1600;
constexpr int kFrameMs = 50;
// The halo at rest and swollen: scale of its 2.1 s diameter, and opacity.
constexpr qreal kRestScale = 0.72;
constexpr qreal kSwollenScale = 1.15;
constexpr qreal kRestOpacity = 0.65;
constexpr qreal kSwollenOpacity = 0.15;

// Swells in 1.6 s and shrinks back in the next 1.6 s, easing both ways.
qreal pulseAt(qint64 ms) {
  const qint64 t = ms % (2 * kSwellMs);
  const qreal progress = qreal(t < kSwellMs ? t : 2 * kSwellMs - t) / qreal(kSwellMs);
  return QEasingCurve(QEasingCurve::InOutSine).valueForProgress(progress);
}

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
  markDecorative(this);
  // Room for the swollen halo (2.1 s x 1.15), which reaches past the dot's own 1.8 s square.
  const int side = static_cast<int>(std::ceil(2.1 * kSwollenScale * size));
  setFixedSize(side, side);
  // The halo moves a few pixels in 1.6 s: 20 frames a second draw that smoothly, at a third of the CPU that
  // frames at the display's rate would take.
  frameTimer_.setInterval(kFrameMs);
  frameTimer_.setTimerType(Qt::CoarseTimer);
  connect(&frameTimer_, &QTimer::timeout, this, [this] {
    pulse_ = pulseAt(phaseMs_ + sinceResume_.elapsed());
    update();
  });
}

void QXLivePulseDot::setOnline(bool isOnline) {
  if (isOnline == isOnline_) return;
  isOnline_ = isOnline;
  if (!isOnline) {
    stopPulse();
  } else if (pulsing_ && isVisible()) {
    runPulse();
  }
  update();
}

void QXLivePulseDot::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (isOnline_) pulsing_ = true;
  if (pulsing_ && isOnline_) runPulse();
}

void QXLivePulseDot::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  stopPulse();
}

void QXLivePulseDot::runPulse() {
  if (frameTimer_.isActive()) return;
  sinceResume_.start();
  frameTimer_.start();
}

// Keeps the phase, so that the halo goes on where it was when the dot comes back.
void QXLivePulseDot::stopPulse() {
  if (!frameTimer_.isActive()) return;
  phaseMs_ = (phaseMs_ + sinceResume_.elapsed()) % (2 * kSwellMs);
  frameTimer_.stop();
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
