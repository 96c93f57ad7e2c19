#include "app/ui_kit/theme.hpp"

#include <QLinearGradient>
#include <QStringList>

namespace zv::app::ui_kit {

QColor QXTheme::srgb(double red, double green, double blue) { return QColor::fromRgbF(red, green, blue); }

QColor QXTheme::withOpacity(QColor colour, double opacity) {
  colour.setAlphaF(colour.alphaF() * opacity);
  return colour;
}

QColor QXTheme::brandBlue() { return srgb(0.043, 0.239, 0.667); }
QColor QXTheme::brandDeepNavy() { return srgb(0.008, 0.141, 0.459); }
QColor QXTheme::heroToggleTint() { return srgb(0.212, 0.533, 1.0); }
QColor QXTheme::pageBg() { return srgb(0.949, 0.961, 0.980); }
QColor QXTheme::sidebarBg() { return srgb(0.965, 0.973, 0.988); }
QColor QXTheme::subtleFill() { return srgb(0.914, 0.933, 0.969); }
QColor QXTheme::neutralActionFill() { return srgb(0.922, 0.929, 0.949); }

QColor QXTheme::labelPrimary() { return QColor::fromRgbF(0, 0, 0, 0.85); }
QColor QXTheme::labelSecondary() { return QColor::fromRgbF(0, 0, 0, 0.5); }
QColor QXTheme::systemGray() { return QColor::fromRgb(142, 142, 147); }
QColor QXTheme::systemRed() { return QColor::fromRgb(255, 59, 48); }

QBrush QXTheme::linearGradient(const QRectF& area, std::initializer_list<QColor> stops) {
  QLinearGradient g(area.topLeft(), area.bottomRight());
  const int last = static_cast<int>(stops.size()) - 1;
  int i = 0;
  for (const QColor& c : stops) g.setColorAt(last > 0 ? double(i++) / last : 0, c);
  return QBrush(g);
}

QBrush QXTheme::brandGradient(const QRectF& area) {
  return linearGradient(area, {srgb(0.075, 0.298, 0.776), srgb(0.024, 0.169, 0.518)});
}

QBrush QXTheme::heroDarkGradient(const QRectF& area) {
  return linearGradient(area, {srgb(0.008, 0.106, 0.361), srgb(0.031, 0.204, 0.6), srgb(0.012, 0.129, 0.431)});
}

QString QXTheme::prettyPath(const QString& path) {
  if (!path.startsWith(QLatin1String("/Users/")) && !path.startsWith(QLatin1String("/home/"))) return path;
  QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (pieces.size() < 2) return path;
  pieces.remove(0, 2);
  return pieces.isEmpty() ? QStringLiteral("~") : QStringLiteral("~/") + pieces.join(QLatin1Char('/'));
}

}  // namespace zv::app::ui_kit
