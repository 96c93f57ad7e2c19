#include "app/workbench/ui/own_host_card.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/platform_badge_view.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/workbench/device_page_texts.hpp"
#include "app/workbench/ui/page_pieces.hpp"

namespace zv::app::workbench::ui {

using ui_kit::QXTheme;

namespace {

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, opacity); }

// A row of widgets on a white capsule of the given opacity.
ui_kit::QXCard* capsule(double opacity, QMargins insets, int spacing, QWidget* parent) {
  auto* c = new ui_kit::QXCard({.fill = ui_kit::Surface::colour(white(opacity)), .cornerRadius = 100}, parent);
  auto* row = new QHBoxLayout(c);
  row->setContentsMargins(insets);
  row->setSpacing(spacing);
  c->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  return c;
}

}  // namespace

OwnHostCard::OwnHostCard(DevicePageModel& model, QWidget* parent)
    : QXCard({.fill = &QXTheme::heroDarkGradient,
              .outline = white(0.1),
              .outlineWidth = 0.8,
              .cornerRadius = 16,
              .shadow = ui_kit::Shadow{QXTheme::withOpacity(QXTheme::brandDeepNavy(), 0.18), 12, QPointF(0, 4)}},
             parent) {
  setObjectName(QStringLiteral("ownHostCard"));
  sharePicture(QStringLiteral("zv-ownHostCard"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(18, 18, 18, 18);
  row->setSpacing(16);
  auto* badge = new ui_kit::QXPlatformBadgeView(QStringLiteral("linux"), 46, this);
  row->addWidget(badge);

  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  name_ = new ui_kit::QXElidingLabel(QString(), 17, QFont::Bold, Qt::white, this);
  name_->setObjectName(QStringLiteral("ownHostName"));
  column->addWidget(name_);
  auto* status = capsule(0.14, {9, 3, 9, 3}, 5, this);
  dot_ = new ui_kit::QXLivePulseDot(false, 6, status);
  status->layout()->addWidget(dot_);
  status_ = new ui_kit::QXElidingLabel(QString(), 11.5, QFont::DemiBold, Qt::white, status);
  status_->setObjectName(QStringLiteral("ownHostStatus"));
  status->layout()->addWidget(status_);
  column->addWidget(status, 0, Qt::AlignLeft);
  row->addLayout(column, 1);
  row->addSpacing(8);

  auto* folder = new ui_kit::QXFilledButton(texts::receiveFolder(), this);
  folder->setObjectName(QStringLiteral("receiveFolderButton"));
  folder->setSymbol(QStringLiteral("folder"), 12);
  folder->setFont(ui_kit::uiFont(12, QFont::Medium));
  folder->setContentColor(Qt::white);
  folder->setSurface({.fill = ui_kit::Surface::colour(white(0.14)), .cornerRadius = 100});
  folder->setInsets(12, 7);
  row->addWidget(folder);

  auto* stop = new ui_kit::QXFilledButton(texts::stopHostedSession(), this);
  stop->setObjectName(QStringLiteral("stopHostedSessionButton"));
  stop->setFont(ui_kit::uiFont(12, QFont::DemiBold));
  stop->setContentColor(Qt::white);
  stop->setSurface({.fill = ui_kit::Surface::colour(QColor(220, 60, 60)), .cornerRadius = 100});
  stop->setInsets(12, 7);
  connect(stop, &QAbstractButton::clicked, this, [&model] { model.stopHostedSession(); });
  stop_ = stop;
  row->addWidget(stop);

  auto* allow = capsule(0.10, {12, 6, 12, 6}, 6, this);
  allow->layout()->addWidget(new ui_kit::QXLabel(texts::allowRemoteControl(), 12, QFont::Medium, white(0.85), allow));
  allow_ = new ui_kit::QXSwitch(texts::allowRemoteControl(), allow);
  allow_->setTint(QXTheme::heroToggleTint());
  allow_->setObjectName(QStringLiteral("allowRemoteControlSwitch"));
  allow->layout()->addWidget(allow_);
  row->addWidget(allow);

  connect(folder, &QAbstractButton::clicked, this, [&model] { model.openReceiveFolder(); });
  allow_->setOn(model.allowHostControl().get());
  model.allowHostControl().observe(this, [this](const bool& on) { allow_->setOn(on); });
  connect(allow_, &ui_kit::QXSwitch::toggledTo, this, [&model](bool on) { model.setAllowHostControl(on); });
  showState(model.ownHost().get());
  model.ownHost().observe(this, [this](const OwnHostCardState& s) { showState(s); });
}

void OwnHostCard::showState(const OwnHostCardState& state) {
  name_->setText(state.name);
  dot_->setOnline(state.online);
  status_->setText(state.statusText);
  stop_->setVisible(state.controlled);
}

}  // namespace zv::app::workbench::ui
