#include "app/ui_kit/capsule_button.hpp"

#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::ui_kit {

QXCapsuleButton::QXCapsuleButton(const QString& symbol, const QString& text, QWidget* parent)
    : QXFilledButton(text, parent) {
  setSurface({.fill = Surface::colour(QXTheme::pageBg()),
              .outline = QColor::fromRgbF(0, 0, 0, 0.06),
              .outlineWidth = 1,
              .cornerRadius = 14});
  setContentColor(QXTheme::labelSecondary());
  setFont(uiFont(12, QFont::Medium));
  setSymbol(symbol, 12);
  setSpacing(5);
  setInsets(10, 0);
  setFixedHeight(28);
  rotation_.setDuration(450);
  rotation_.setEasingCurve(QEasingCurve::InOutQuad);
  connect(&rotation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { setSymbolRotation(v.toDouble()); });
}

void QXCapsuleButton::animateSymbolRotation(qreal degrees) {
  if (degrees == degrees_) return;
  rotation_.stop();
  rotation_.setStartValue(degrees_);
  rotation_.setEndValue(degrees);
  degrees_ = degrees;
  if (isVisible()) {
    rotation_.start();
  } else {
    setSymbolRotation(degrees);
  }
}

}  // namespace zv::app::ui_kit
