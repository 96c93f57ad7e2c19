#include "app/ui_kit/switch.hpp"

#include <QPainter>
#include <QSignalBlocker>

#include "app/ui_kit/painting.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::ui_kit {

QXSwitch::QXSwitch(const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent), tint_(QXTheme::brandBlue()) {
  setAccessibleName(accessibleName);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setCheckable(true);
  setFixedSize(sizeHint());
  connect(this, &QAbstractButton::clicked, this, [this] { emit toggledTo(!isChecked()); });
  // An assistive tool's toggle sets the state itself: the switch goes back and asks, as a click does.
  connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
    if (showing_) return;
    {
      const QSignalBlocker quiet(this);
      setChecked(!checked);
    }
    emit toggledTo(checked);
  });
}

void QXSwitch::setOn(bool on) {
  showing_ = true;
  setChecked(on);
  showing_ = false;
}

void QXSwitch::setTint(const QColor& tint) {
  tint_ = tint;
  update();
}

void QXSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  prepare(p);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const QColor fill = isOn() ? tint_ : QXTheme::srgb(0.86, 0.86, 0.88);
  paintSurface(p, track, {.fill = Surface::colour(isEnabled() ? fill : QXTheme::withOpacity(fill, 0.5)),
                          .cornerRadius = track.height() / 2});
  const qreal d = track.height() - 4;
  const QRectF knob(isOn() ? track.right() - 2 - d : track.left() + 2, track.top() + 2, d, d);
  paintSurface(p, knob, {.fill = Surface::colour(Qt::white), .cornerRadius = d / 2,
                         .shadow = Shadow{QColor::fromRgbF(0, 0, 0, 0.15), 2, QPointF(0, 1)}});
  if (hasFocus()) p.strokePath(roundedPath(track, track.height() / 2), QPen(QXTheme::withOpacity(QXTheme::brandBlue(), 0.5), 1.5));
}

}  // namespace zv::app::ui_kit
