#pragma once
// The palette every window reads: the named colours and gradients, and the path shortening of folder texts.
// Colours are sRGB components between 0 and 1, exactly as written (not rounded from bytes).
#include <QBrush>
#include <QColor>
#include <QRectF>
#include <QString>

namespace zv::app::ui_kit {

struct QXTheme {
  static QColor srgb(double red, double green, double blue);
  static QColor withOpacity(QColor colour, double opacity);

  static QColor brandBlue();
  static QColor brandDeepNavy();
  static QColor heroToggleTint();
  static QColor pageBg();
  static QColor sidebarBg();
  static QColor subtleFill();
  static QColor neutralActionFill();

  // The system's label colours and its standard grey, for text and symbols.
  static QColor labelPrimary();
  static QColor labelSecondary();
  static QColor systemGray();
  static QColor systemRed();

  // Linear, from the top-left corner of area to its bottom-right corner, stops spread evenly.
  static QBrush brandGradient(const QRectF& area);
  static QBrush heroDarkGradient(const QRectF& area);
  static QBrush linearGradient(const QRectF& area, std::initializer_list<QColor> stops);

  // A path in a home folder ("/Users/<name>/..." or "/home/<name>/...") as "~/..." ("~" for the home itself);
  // anything else unchanged.
  static QString prettyPath(const QString& path);
};

}  // namespace zv::app::ui_kit
