#include "app/ui_kit/fonts.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace zv::app::ui_kit {
namespace {

// QFont takes whole pixels only; half-pixel sizes go through points at the screen's logical resolution.
QFont sized(const QString& family, qreal pixelSize, QFont::Weight weight) {
  QFont font(family);
  qreal dpi = 96;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInch();
  }
  font.setPointSizeF(pixelSize * 72.0 / dpi);
  font.setWeight(weight);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

}  // namespace

QFont uiFont(qreal pixelSize, QFont::Weight weight) {
  return sized(QStringLiteral("Noto Sans CJK SC"), pixelSize, weight);
}

QFont uiMonospacedFont(qreal pixelSize, QFont::Weight weight) {
  QFont font = sized(QStringLiteral("Noto Sans Mono CJK SC"), pixelSize, weight);
  font.setStyleHint(QFont::Monospace);
  return font;
}

}  // namespace zv::app::ui_kit
