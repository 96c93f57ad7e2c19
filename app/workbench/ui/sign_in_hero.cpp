#include "app/workbench/ui/sign_in_hero.hpp"

#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "app/ui_kit/brand_logo_view.hpp"
#include "app/ui_kit/card.hpp"
#include "app/ui_kit/label.hpp"
#include "app/ui_kit/painting.hpp"
#include "app/ui_kit/symbol_view.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/workbench/workbench_texts.hpp"

namespace zv::app::workbench::ui {
namespace {

using ui_kit::QXLabel;
using ui_kit::QXTheme;

const QColor kWhite = Qt::white;
QColor white(double opacity) { return QXTheme::withOpacity(kWhite, opacity); }
QColor featureBlue() { return QXTheme::srgb(0.48, 0.78, 1.0); }

// A circle of diameter blurred by radius: a radial gradient that holds the colour to where the blur begins and
// fades out over twice the blur radius, close to a Gaussian edge.
void paintGlow(QPainter& p, QPointF centre, qreal diameter, const QColor& colour, qreal blur) {
  const qreal radius = diameter / 2 + blur;
  QRadialGradient g(centre, radius);
  const qreal inner = std::max<qreal>(0, diameter / 2 - blur) / radius;
  QColor clear = colour;
  clear.setAlphaF(0);
  g.setColorAt(0, colour);
  g.setColorAt(inner, colour);
  g.setColorAt(1, clear);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(centre, radius, radius);
}

QWidget* featureRow(const texts::Feature& feature, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  auto* tile = new ui_kit::QXCard({.fill = ui_kit::Surface::colour(white(0.10)), .outline = white(0.12),
                                   .outlineWidth = 1, .cornerRadius = 10},
                                  row);
  tile->setFixedSize(36, 36);
  auto* tileLayout = new QVBoxLayout(tile);
  tileLayout->setContentsMargins(0, 0, 0, 0);
  tileLayout->addWidget(new ui_kit::QXSymbolView(feature.symbol, 16, featureBlue(), tile), 0, Qt::AlignCenter);
  layout->addWidget(tile, 0, Qt::AlignTop);

  auto* words = new QVBoxLayout;
  words->setSpacing(3);
  words->addWidget(new QXLabel(feature.title, 14, QFont::DemiBold, kWhite, row));
  auto* subtitle = new QXLabel(feature.subtitle, 12, QFont::Normal, white(0.68), row);
  subtitle->setWordWrap(true);
  words->addWidget(subtitle);
  layout->addLayout(words, 1);
  return row;
}

}  // namespace

SignInHero::SignInHero(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("signInHero"));
  setMinimumWidth(380);
  setMaximumWidth(460);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(42, 44, 42, 44);
  column->setSpacing(0);

  auto* title = new QVBoxLayout;
  title->setSpacing(14);
  title->addWidget(new ui_kit::QXBrandLogoView(56, this), 0, Qt::AlignLeft);
  title->addWidget(new QXLabel(texts::productName(), 30, QFont::Bold, kWhite, this));
  auto* subtitle = new QXLabel(texts::heroSubtitle(), 13.5, QFont::Normal, white(0.78), this);
  subtitle->setWordWrap(true);
  title->addWidget(subtitle);
  column->addLayout(title);
  column->addSpacerItem(new QSpacerItem(0, 28, QSizePolicy::Minimum, QSizePolicy::Expanding));

  auto* features = new QVBoxLayout;
  features->setSpacing(18);
  for (const texts::Feature& f : texts::heroFeatures()) features->addWidget(featureRow(f, this));
  column->addLayout(features);
  column->addSpacerItem(new QSpacerItem(0, 28, QSizePolicy::Minimum, QSizePolicy::Expanding));

  auto* footer = new QHBoxLayout;
  footer->setSpacing(7);
  footer->addWidget(new ui_kit::QXSymbolView(QStringLiteral("lock.shield.fill"), 12, featureBlue(), this));
  footer->addWidget(new QXLabel(texts::heroFooter(), 12, QFont::Normal, white(0.68), this), 1);
  column->addLayout(footer);
}

QSize SignInHero::sizeHint() const { return {420, QWidget::sizeHint().height()}; }

void SignInHero::paintEvent(QPaintEvent*) {
  QPainter p(this);
  ui_kit::prepare(p);
  const QRectF area = rect();
  p.setClipRect(area);
  p.fillRect(area, QXTheme::heroDarkGradient(area));
  const QPointF centre = area.center();
  paintGlow(p, centre + QPointF(-110, -180), 280, QXTheme::withOpacity(QXTheme::brandBlue(), 0.32), 72);
  paintGlow(p, centre + QPointF(130, 200), 260, QXTheme::withOpacity(QXTheme::srgb(0.24, 0.56, 1.0), 0.22), 76);
}

}  // namespace zv::app::workbench::ui
