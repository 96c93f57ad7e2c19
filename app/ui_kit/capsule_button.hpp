#pragma once
// A small secondary action on a capsule: a symbol and a title in the secondary colour on the page colour with a
// faint outline, 28 high. Its symbol can turn, animated, to a new angle.
#include <QVariantAnimation>

#include "app/ui_kit/filled_button.hpp"

namespace zv::app::ui_kit {

class QXCapsuleButton : public QXFilledButton {
  Q_OBJECT

 public:
  QXCapsuleButton(const QString& symbol, const QString& text, QWidget* parent = nullptr);

  // Turns the symbol from where it stands to degrees in 0.45 s, easing in and out.
  void animateSymbolRotation(qreal degrees);

 private:
  QVariantAnimation rotation_;
  qreal degrees_ = 0;
};

}  // namespace zv::app::ui_kit
