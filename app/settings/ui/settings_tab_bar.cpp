#include "app/settings/ui/settings_tab_bar.hpp"

#include <QHBoxLayout>
#include <QPainter>

#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/painting.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::settings::ui {

using ui_kit::QXTheme;

namespace {

QString buttonName(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general: return QStringLiteral("generalTabButton");
    case SettingsTab::security: return QStringLiteral("securityTabButton");
    case SettingsTab::permissions: return QStringLiteral("permissionsTabButton");
    case SettingsTab::voice: return QStringLiteral("voiceTabButton");
  }
  return {};
}

}  // namespace

SettingsTabButton::SettingsTabButton(SettingsTab tab, QWidget* parent) : QAbstractButton(parent), tab_(tab) {
  setText(rawValue(tab));
  setAccessibleName(rawValue(tab));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(sizeHint());
}

void SettingsTabButton::setSelected(bool selected) {
  selected_ = selected;
  update();
}

void SettingsTabButton::setBadge(TabBadge badge) {
  badge_ = badge;
  update();
}

void SettingsTabButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  ui_kit::prepare(p);
  const QRectF area = QRectF(rect()).adjusted(2, 1, -2, -3);
  if (selected_) {
    ui_kit::paintSurface(p, area, {.fill = ui_kit::Surface::colour(Qt::white), .cornerRadius = 10,
                                   .shadow = ui_kit::Shadow{QColor::fromRgbF(0, 0, 0, 0.08), 4, QPointF(0, 1)}});
  }
  if (hasFocus()) p.strokePath(ui_kit::roundedPath(area, 10), QPen(QXTheme::withOpacity(QXTheme::brandBlue(), 0.5), 1.5));
  const QColor colour = selected_ ? QXTheme::brandBlue() : QXTheme::srgb(0.3, 0.3, 0.3);
  const qreal symbol = 20;
  const QRectF symbolRect((width() - symbol) / 2, 7, symbol, symbol);
  p.drawPixmap(symbolRect, ui_kit::symbolPixmap(tabSymbol(tab_), symbol, colour, devicePixelRatioF()),
               QRectF(0, 0, symbol * devicePixelRatioF(), symbol * devicePixelRatioF()));
  if (badge_ != TabBadge::none) {
    p.setPen(Qt::NoPen);
    p.setBrush(badge_ == TabBadge::orange ? QColor(255, 149, 0) : QColor(255, 59, 48));
    p.drawEllipse(QRectF(symbolRect.right() - 3.5 + 4, symbolRect.top() - 3.5 - 2, 7, 7));
  }
  p.setPen(colour);
  p.setFont(ui_kit::uiFont(12, selected_ ? QFont::DemiBold : QFont::Normal));
  p.drawText(QRectF(0, symbolRect.bottom() + 3, width(), 18), Qt::AlignHCenter | Qt::AlignTop, text());
}

SettingsTabBar::SettingsTabBar(SettingsWindowModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("settingsTabBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 10, 0, 10);
  row->setSpacing(14);
  row->addStretch();
  for (const SettingsTab tab : tabBarTabs()) {
    auto* b = new SettingsTabButton(tab, this);
    b->setObjectName(buttonName(tab));
    connect(b, &QAbstractButton::clicked, this, [this, tab] { model_.selectTab(tab); });
    row->addWidget(b);
    buttons_.emplace_back(tab, b);
  }
  row->addStretch();
  model.selectedTab().observe(this, [this](SettingsTab) { showState(); });
  connect(&model, &SettingsWindowModel::badgesChanged, this, &SettingsTabBar::showState);
  showState();
}

void SettingsTabBar::showState() {
  for (auto& [tab, button] : buttons_) {
    button->setSelected(model_.selectedTab().get() == tab);
    button->setBadge(model_.badge(tab));
  }
}

void SettingsTabBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QXTheme::srgb(0.968, 0.97, 0.976));
}

}  // namespace zv::app::settings::ui
