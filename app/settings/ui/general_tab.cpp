#include "app/settings/ui/general_tab.hpp"

#include <algorithm>

#include <QFontMetrics>

#include "app/settings/general_tab_options.hpp"
#include "app/settings/settings_texts.hpp"
#include "app/settings/ui/settings_widgets.hpp"
#include "app/settings/ui/update_card.hpp"
#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/list_rows_accessible.hpp"
#include "app/ui_kit/segmented_control.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::settings::ui {
namespace {

using ui_kit::QXTheme;

// A pop-up menu 148 wide over options, showing the property and writing what is chosen.
template <class T, class Setter>
QComboBox* popup(const QString& name, const QString& accessible, const std::vector<Option<T>>& options,
                 const support::Property<T>& bound, Setter write, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setAccessibleName(accessible);
  box->setFixedWidth(148);
  box->setFont(ui_kit::uiFont(13));
  ui_kit::followListShowing(box->view());
  for (const auto& o : options) box->addItem(o.label);
  box->setCurrentIndex(optionIndex(options, bound.get()));
  QObject::connect(box, &QComboBox::activated, box, [options, write](int index) {
    if (index >= 0 && index < static_cast<int>(options.size())) write(options[static_cast<std::size_t>(index)].value);
  });
  bound.observe(box, [box, options](const T& value) { box->setCurrentIndex(optionIndex(options, value)); });
  return box;
}

}  // namespace

GeneralTab::GeneralTab(SettingsWindowModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("generalTab"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  column->addWidget(loginAndWindowCard());
  column->addWidget(receiveFolderCard());
  column->addWidget(presetCard());
  auto* updates = settingsCard(this, 16);
  cardColumn(updates)->addWidget(new UpdateCard(model.updates(), updates));
  column->addWidget(updates);
}

QWidget* GeneralTab::loginAndWindowCard() {
  shell::HostPreferences& prefs = model_.prefs();
  auto* card = settingsCard(this);
  QVBoxLayout* column = cardColumn(card);

  auto* login = new QWidget(card);
  auto* loginColumn = new QVBoxLayout(login);
  loginColumn->setContentsMargins(16, 12, 16, 12);
  loginColumn->setSpacing(4);
  auto* loginRow = new QHBoxLayout;
  loginRow->addWidget(titleLabel(texts::launchAtLogin(), login));
  loginRow->addStretch();
  auto* loginSwitch = new ui_kit::QXSwitch(texts::launchAtLogin(), login);
  loginSwitch->setObjectName(QStringLiteral("launchAtLoginSwitch"));
  loginSwitch->setOn(prefs.launchAtLogin().get());
  connect(loginSwitch, &ui_kit::QXSwitch::toggledTo, this, [&prefs](bool on) { prefs.setLaunchAtLogin(on); });
  prefs.launchAtLogin().observe(loginSwitch, [loginSwitch](bool on) { loginSwitch->setOn(on); });
  loginRow->addWidget(loginSwitch);
  loginColumn->addLayout(loginRow);
  auto* hint = new ui_kit::QXLabel(QString(), 11.5, QFont::Normal, QColor(255, 149, 0), login);
  hint->setObjectName(QStringLiteral("launchAtLoginHint"));
  hint->setWordWrap(true);
  const auto showHint = [hint](const std::optional<QString>& text) {
    hint->setText(text.value_or(QString()));
    hint->setVisible(text.has_value());
  };
  showHint(prefs.launchAtLoginHint().get());
  prefs.launchAtLoginHint().observe(hint, showHint);
  loginColumn->addWidget(hint);
  column->addWidget(login);
  column->addWidget(cardDivider(card));

  auto* awake = new QWidget(card);
  auto* awakeRow = new QHBoxLayout(awake);
  awakeRow->setContentsMargins(16, 12, 16, 12);
  awakeRow->addLayout(titleAndCaption(texts::keepAwakeTitle(), texts::keepAwakeCaption(), awake), 1);
  awakeRow->addWidget(popup(QStringLiteral("keepAwakePopup"), texts::keepAwakeTitle(), keepAwakeOptions(),
                            prefs.keepAwakePolicy(),
                            [&prefs](shell::KeepAwakePolicy p) { prefs.setKeepAwakePolicy(p); }, awake));
  column->addWidget(awake);
  column->addWidget(cardDivider(card));

  auto* close = new QWidget(card);
  auto* closeRow = new QHBoxLayout(close);
  closeRow->setContentsMargins(16, 12, 16, 12);
  closeRow->addWidget(titleLabel(texts::closeWindowTitle(), close));
  closeRow->addStretch();
  closeRow->addWidget(popup(QStringLiteral("closeWindowPopup"), texts::closeWindowTitle(), closeWindowOptions(model_.trayShown()),
                            prefs.closeWindowAction(),
                            [&prefs](shell::CloseWindowAction a) { prefs.setCloseWindowAction(a); }, close));
  column->addWidget(close);
  return card;
}

QWidget* GeneralTab::receiveFolderCard() {
  auto* card = settingsCard(this, 16);
  QVBoxLayout* column = cardColumn(card);
  column->setSpacing(10);
  auto* row = new QHBoxLayout;
  row->addWidget(titleLabel(texts::receiveFolderTitle(), card));
  row->addStretch();
  auto* change = smallButton(texts::changeReceiveFolder(), QStringLiteral("changeReceiveFolderButton"), card);
  connect(change, &QAbstractButton::clicked, this, [this] { model_.chooseReceiveFolder(); });
  auto* open = smallButton(texts::openReceiveFolder(), QStringLiteral("openReceiveFolderButton"), card);
  connect(open, &QAbstractButton::clicked, this, [this] { model_.prefs().openReceiveFolder(); });
  row->addWidget(change);
  row->addWidget(open);
  column->addLayout(row);

  path_ = new ui_kit::QXLabel(QString(), 12.5, QFont::Normal, QXTheme::labelSecondary(), card);
  path_->setObjectName(QStringLiteral("receiveFolderPath"));
  path_->setAccessibleName(texts::receiveFolderTitle());
  path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  path_->setWordWrap(true);
  column->addWidget(path_);
  model_.prefs().receiveFilesPath().observe(path_, [this](const QString&) { showReceivePath(); });
  showReceivePath();

  auto* refusal = new ui_kit::QXLabel(QString(), 12, QFont::Normal, QXTheme::systemRed(), card);
  refusal->setObjectName(QStringLiteral("receiveFolderRefusal"));
  refusal->setWordWrap(true);
  const auto showRefusal = [refusal](const std::optional<QString>& text) {
    refusal->setText(text.value_or(QString()));
    refusal->setVisible(text.has_value());
  };
  showRefusal(model_.receiveFolderRefusal().get());
  model_.receiveFolderRefusal().observe(refusal, showRefusal);
  column->addWidget(refusal);
  return card;
}

void GeneralTab::showReceivePath() {
  // At most two lines: a longer path loses its middle.
  const QString pretty = QXTheme::prettyPath(model_.prefs().receiveFilesPath().get());
  const int width = std::max(200, path_->width());
  path_->setText(QFontMetrics(path_->font()).elidedText(pretty, Qt::ElideMiddle, width * 2 - 40));
  path_->setToolTip(pretty);
}

void GeneralTab::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (path_) showReceivePath();
}

QWidget* GeneralTab::presetCard() {
  shell::HostPreferences& prefs = model_.prefs();
  auto* card = settingsCard(this, 16);
  auto* row = new QHBoxLayout;
  row->addLayout(titleAndCaption(texts::defaultPresetTitle(), texts::defaultPresetCaption(), card), 1);
  const auto options = streamPresetOptions();
  QStringList labels;
  for (const auto& o : options) labels << o.label;
  auto* segments = new ui_kit::QXSegmentedControl(labels, card);
  segments->setObjectName(QStringLiteral("defaultPresetControl"));
  segments->setAccessibleName(texts::defaultPresetTitle());
  segments->setFixedWidth(168);
  for (std::size_t i = 0; i < options.size(); ++i) {
    segments->segment(static_cast<int>(i))->setObjectName(QStringLiteral("presetSegment%1").arg(i));
  }
  segments->setSelectedIndex(optionIndex(options, prefs.defaultStreamPreset().get()));
  connect(segments, &ui_kit::QXSegmentedControl::segmentActivated, this, [&prefs, options](int index) {
    prefs.setDefaultStreamPreset(options[static_cast<std::size_t>(index)].value);
  });
  prefs.defaultStreamPreset().observe(segments, [segments, options](std::uint8_t preset) {
    segments->setSelectedIndex(optionIndex(options, preset));
  });
  row->addWidget(segments);
  cardColumn(card)->addLayout(row);
  return card;
}

}  // namespace zv::app::settings::ui
