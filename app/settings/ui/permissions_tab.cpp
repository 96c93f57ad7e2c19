#include "app/settings/ui/permissions_tab.hpp"

#include "app/settings/settings_texts.hpp"
#include "app/settings/ui/settings_widgets.hpp"
#include "app/ui_kit/symbol_view.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::settings::ui {
namespace {

using ui_kit::QXTheme;

const QColor kGreen = QColor(52, 199, 89);
const QColor kOrange = QColor(255, 149, 0);

QString kindName(PermissionKind kind) {
  return kind == PermissionKind::accessibility ? QStringLiteral("accessibility") : QStringLiteral("screenRecording");
}

QString actionName(PermissionAction action) {
  switch (action) {
    case PermissionAction::view: return QStringLiteral("View");
    case PermissionAction::repair: return QStringLiteral("Repair");
    case PermissionAction::request: return QStringLiteral("Request");
    case PermissionAction::relaunch: return QStringLiteral("Relaunch");
    case PermissionAction::reveal: return QStringLiteral("Reveal");
  }
  return {};
}

}  // namespace

PermissionsTab::PermissionsTab(SettingsWindowModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("permissionsTab"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  model.hasScreenPerm().observe(this, [this](bool) { redraw(); });
  model.hasAxPerm().observe(this, [this](bool) { redraw(); });
  redraw();
}

void PermissionsTab::redraw() {
  // A button may redraw the page from inside its click.
  retire(content_);
  content_ = new QWidget(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  column->addWidget(banner());
  auto* card = settingsCard(content_);
  cardColumn(card)->addWidget(row(PermissionKind::accessibility, model_.hasAxPerm().get(), card));
  cardColumn(card)->addWidget(cardDivider(card));
  cardColumn(card)->addWidget(row(PermissionKind::screenRecording, model_.hasScreenPerm().get(), card));
  column->addWidget(card);
  column_->addWidget(content_);
  content_->show();
}

QWidget* PermissionsTab::banner() {
  const PermissionBannerView view = permissionBanner(model_.allGranted());
  auto* card = settingsCard(content_);
  card->setObjectName(QStringLiteral("permissionBanner"));
  auto* row = new QHBoxLayout;
  row->setContentsMargins(16, 13, 16, 13);
  row->setSpacing(12);
  row->addWidget(new ui_kit::QXSymbolView(view.symbol, 20, view.ready ? kGreen : kOrange, card));
  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  auto* title = new ui_kit::QXLabel(view.title, 14, QFont::DemiBold, QXTheme::srgb(0.12, 0.12, 0.12), card);
  title->setObjectName(QStringLiteral("permissionBannerTitle"));
  words->addWidget(title);
  words->addWidget(captionLabel(view.caption, card));
  row->addLayout(words, 1);
  auto* refresh = smallButton(texts::refresh(), QStringLiteral("refreshPermissionsButton"), card);
  connect(refresh, &QAbstractButton::clicked, this, [this] { model_.refreshPermissionFlags(); });
  row->addWidget(refresh);
  cardColumn(card)->addLayout(row);
  return card;
}

QWidget* PermissionsTab::row(PermissionKind kind, bool granted, QWidget* parent) {
  const PermissionRowView view = permissionRow(kind, granted);
  auto* widget = new QWidget(parent);
  widget->setObjectName(kindName(kind) + QStringLiteral("Row"));
  auto* row = new QHBoxLayout(widget);
  row->setContentsMargins(16, 13, 16, 13);
  row->setSpacing(12);
  auto* icon = new ui_kit::QXSymbolView(view.symbol, 18, granted ? kGreen : QXTheme::brandBlue(), widget);
  icon->setFixedWidth(24);
  row->addWidget(icon);
  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  words->addWidget(new ui_kit::QXLabel(view.title, 14, QFont::Medium, QXTheme::labelPrimary(), widget));
  words->addWidget(captionLabel(view.caption, widget));
  row->addLayout(words, 1);
  if (view.granted) {
    auto* on = new ui_kit::QXLabel(texts::permissionGranted(), 12, QFont::Medium, kGreen, widget);
    on->setObjectName(kindName(kind) + QStringLiteral("Granted"));
    row->addWidget(on);
  }
  for (const PermissionAction action : view.actions) {
    auto* b = smallButton(actionLabel(action), kindName(kind) + actionName(action) + QStringLiteral("Button"), widget,
                          action == PermissionAction::request);
    connect(b, &QAbstractButton::clicked, this, [this, kind, action] { model_.runPermissionAction(kind, action); });
    row->addWidget(b);
  }
  return widget;
}

}  // namespace zv::app::settings::ui
