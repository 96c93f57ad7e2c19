#pragma once
// Our own symbol set (SVG, drawn for this application) keyed by the names the screens use ("envelope.fill",
// "chevron.down"), and the brand artwork. Main thread.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace zv::app::ui_kit {

bool hasSymbol(const QString& name);
QStringList symbolNames();
// The symbol in colour, fitted into a square of size logical pixels; an unknown name gives an empty pixmap.
QPixmap symbolPixmap(const QString& name, qreal size, const QColor& colour, qreal devicePixelRatio);
// The symbol as an icon for menus and tray items, at the sizes they ask for, in the primary label colour.
QIcon symbolIcon(const QString& name);
// The application's logo artwork ("ZVBrandIcon"), size logical pixels square.
QPixmap brandPixmap(qreal size, qreal devicePixelRatio);
// The brand artwork as the application's window icon, at the sizes desktops ask for.
QIcon applicationIcon();

}  // namespace zv::app::ui_kit
