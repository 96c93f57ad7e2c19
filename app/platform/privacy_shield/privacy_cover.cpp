#include "app/platform/privacy_shield/privacy_cover.hpp"

#include <algorithm>

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace zv::app::platform {
namespace {

QColor rgb(double r, double g, double b, double a = 1) { return QColor::fromRgbF(r, g, b, a); }

QString twoDigits(int v) { return QString::number(v).rightJustified(2, u'0'); }

}  // namespace

CoverLayout coverLayout(double w, double h) {
  CoverLayout l;
  l.aspect = h > 1 ? w / h : 1.6;
  const bool standard = l.aspect >= 1.2 && l.aspect <= 1.85;
  if (standard) {
    l.pictureHeight = l.aspect < 1.6 ? h : w / 1.6;
  } else {
    l.pictureHeight = std::min(w / 1.6, h);
  }
  l.band = std::max(h * 0.22, h - l.pictureHeight + l.pictureHeight * 0.3125);
  l.clockSize = std::max(44.0, std::min(h * 0.148, l.band * 0.44));
  l.captionSize = std::max(l.clockSize * 0.185, 13.0);
  l.centreY = l.aspect >= 1.2 ? std::max(l.clockSize * 0.85, l.band * 0.62) : l.band * 0.56;
  return l;
}

QImage paintCover(int width, int height, QTime now) {
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  const double w = image.width(), h = image.height();
  const CoverLayout l = coverLayout(w, h);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  const double radius = 0.78 * std::max(w, h);
  QRadialGradient background(QPointF(w * 0.5, h * 0.32), radius);
  const double inner = std::min(20.0 / radius, 1.0);
  background.setColorAt(inner, rgb(0.004, 0.306, 0.534));
  background.setColorAt((inner + 1) / 2, rgb(0.004, 0.235, 0.445));
  background.setColorAt(1, rgb(0, 0.165, 0.355));
  p.fillRect(image.rect(), background);

  QFont clockFont(QStringLiteral("Noto Sans CJK SC"));
  clockFont.setPixelSize(static_cast<int>(l.clockSize));
  clockFont.setBold(true);
  clockFont.setStyleHint(QFont::SansSerif);
  QFont captionFont(QStringLiteral("Noto Sans CJK SC"));
  captionFont.setPixelSize(static_cast<int>(l.captionSize));
  captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  const QFontMetricsF clockMetrics(clockFont);
  const QFontMetricsF captionMetrics(captionFont);
  const double spacing = std::max(l.clockSize * 0.09, 6.0);

  // Hours, colon and minutes on one baseline, centred on the line as a block with the caption beneath.
  const bool valid = now.isValid();
  const QString hours = twoDigits(valid ? now.hour() : 0), minutes = twoDigits(valid ? now.minute() : 0);
  const QString colon = QStringLiteral(":");
  const double gap = l.clockSize * 0.02;
  const double clockWidth = clockMetrics.horizontalAdvance(hours) + clockMetrics.horizontalAdvance(colon) +
                            clockMetrics.horizontalAdvance(minutes) + 2 * gap;
  const double blockHeight = clockMetrics.height() + spacing + captionMetrics.height();
  const double top = l.centreY - blockHeight / 2;
  const double baseline = top + clockMetrics.ascent();
  double x = w * 0.5 - clockWidth / 2;
  const bool colonBright = !valid || now.second() % 2 == 0;

  QLinearGradient fill(0, top, 0, top + clockMetrics.height());
  fill.setColorAt(0, Qt::white);
  fill.setColorAt(0.5, rgb(0.88, 0.94, 1));
  fill.setColorAt(1, rgb(0.74, 0.85, 0.97));
  auto drawPart = [&](const QString& text, double dy, double opacity) {
    QPainterPath path;
    path.addText(QPointF(x, baseline + dy), clockFont, text);
    p.setOpacity(opacity);
    p.fillPath(path.translated(0, 2), rgb(0.45, 0.75, 1, 0.35));
    p.fillPath(path.translated(0, 2), rgb(0, 0, 0, 0.28));
    p.fillPath(path, fill);
    p.setOpacity(1);
    x += clockMetrics.horizontalAdvance(text) + gap;
  };
  drawPart(hours, 0, 1);
  drawPart(colon, -l.clockSize * 0.06, colonBright ? 1 : 0.16);
  drawPart(minutes, 0, 1);

  const QString caption = QString::fromUtf8("正在远程操控，隐私保护中……");
  const QRectF captionRect(0, top + clockMetrics.height() + spacing, w, captionMetrics.height());
  p.setFont(captionFont);
  p.setPen(rgb(0, 0, 0, 0.24));
  p.drawText(captionRect.translated(0, 1), Qt::AlignHCenter | Qt::AlignTop, caption);
  p.setPen(rgb(0.88, 0.94, 1, 0.86));
  p.drawText(captionRect, Qt::AlignHCenter | Qt::AlignTop, caption);
  return image;
}

}  // namespace zv::app::platform
