#include "app/ui_kit/symbols.hpp"

#include <cmath>

#include <QDir>
#include <QFile>
#include <QPixmapCache>
#include <QPainter>
#include <QSvgRenderer>

#include "app/ui_kit/theme.hpp"

namespace zv::app::ui_kit {
namespace {

QString symbolPath(const QString& name) { return QStringLiteral(":/zv/icons/") + name + QStringLiteral(".svg"); }

// Renders the artwork at path into a square of size logical pixels; an empty pixmap when there is none. What was
// drawn once is kept in Qt's pixmap cache (which the application clears when it ends).
QPixmap render(const QString& path, qreal size, qreal ratio) {
  const int pixels = std::max(1, static_cast<int>(std::ceil(size * ratio)));
  const QString key = QStringLiteral("zv-svg:%1:%2").arg(path).arg(pixels);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) {
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
  }
  QSvgRenderer svg(path);
  if (!svg.isValid()) return {};
  pixmap = QPixmap(pixels, pixels);
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(0, 0, pixels, pixels));
  }
  QPixmapCache::insert(key, pixmap);
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

}  // namespace

bool hasSymbol(const QString& name) { return QFile::exists(symbolPath(name)); }

QStringList symbolNames() {
  QStringList names;
  for (const QString& file : QDir(QStringLiteral(":/zv/icons")).entryList({QStringLiteral("*.svg")})) {
    names << file.chopped(4);
  }
  return names;
}

QPixmap symbolPixmap(const QString& name, qreal size, const QColor& colour, qreal devicePixelRatio) {
  QPixmap pixmap = render(symbolPath(name), size, devicePixelRatio);
  if (pixmap.isNull()) return {};
  QPainter p(&pixmap);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), colour);
  return pixmap;
}

QIcon symbolIcon(const QString& name) {
  QIcon icon;
  for (const qreal size : {16.0, 22.0, 32.0}) icon.addPixmap(symbolPixmap(name, size, QXTheme::labelPrimary(), 1.0));
  return icon;
}

QPixmap brandPixmap(qreal size, qreal devicePixelRatio) {
  return render(QStringLiteral(":/zv/brand/zvremote.svg"), size, devicePixelRatio);
}

}  // namespace zv::app::ui_kit

namespace zv::app::ui_kit {

QIcon applicationIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(brandPixmap(size, 1));
  return icon;
}

}  // namespace zv::app::ui_kit
