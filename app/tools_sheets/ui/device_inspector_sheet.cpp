#include "app/tools_sheets/ui/device_inspector_sheet.hpp"

#include <algorithm>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/tools_sheets/remote_tools_texts.hpp"
#include "app/tools_sheets/ui/filled.hpp"
#include "app/tools_sheets/ui/sheet_colours.hpp"
#include "app/ui_kit/card.hpp"
#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/label.hpp"
#include "app/ui_kit/platform_badge_view.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::tools_sheets::ui {

using ui_kit::QXCard;
using ui_kit::QXFilledButton;
using ui_kit::QXLabel;
using ui_kit::QXTheme;
using ui_kit::Surface;

// A label on the left and a grey value on the right; hidden with its value when there is none.
class InfoRow : public QWidget {
 public:
  InfoRow(const QString& label, const char* name, int height, QWidget* parent) : QWidget(parent) {
    setObjectName(QLatin1String(name));
    setFixedHeight(height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->addWidget(new QXLabel(label, 13, QFont::Normal, QXTheme::labelPrimary(), this));
    value_ = new QXLabel(QString(), 13, QFont::Normal, QXTheme::labelSecondary(), this);
    value_->setObjectName(QStringLiteral("value"));
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(value_, 1);
  }
  void show(const std::optional<QString>& value) {
    setVisible(value.has_value());
    if (value) value_->setText(*value);
  }
  QString value() const { return value_->text(); }
  QXLabel* valueLabel() const { return value_; }

 private:
  QXLabel* value_;
};

namespace {

const QColor kPanelFill = QXTheme::srgb(0.976, 0.979, 0.986);

QXLabel* sectionTitle(const QString& text, QWidget* parent) {
  auto* label = new QXLabel(text, 12, QFont::DemiBold, QXTheme::labelSecondary(), parent);
  label->setContentsMargins(4, 10, 0, 2);
  return label;
}

// A grouped section of the form: white, rounded, its rows stacked.
QXCard* group(QWidget* parent) {
  auto* card = new QXCard({.fill = Surface::colour(Qt::white), .cornerRadius = 10}, parent);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(0);
  return card;
}

QXCard* panel(QWidget* parent) {
  auto* card = new QXCard({.fill = Surface::colour(kPanelFill), .outline = QColor::fromRgbF(0, 0, 0, 0.055),
                           .outlineWidth = 1, .cornerRadius = 10},
                          parent);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  return card;
}

QWidget* thinLine(QWidget* parent) {
  return new Filled(QColor::fromRgbF(0, 0, 0, 0.08), parent);
}

// The card's buttons: brand blue with white text, or neutral with dark text.
QXFilledButton* cardButton(const QString& text, bool primary, qreal radius, const char* name, QWidget* parent) {
  auto* b = new QXFilledButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setFont(ui_kit::uiFont(13, QFont::Medium));
  b->setSurface({.fill = Surface::colour(primary ? QXTheme::brandBlue() : QXTheme::neutralActionFill()),
                 .cornerRadius = radius});
  b->setContentColor(primary ? QColor(Qt::white) : QXTheme::labelPrimary());
  b->setInsets(12, 5);
  return b;
}

QLineEdit* field(const QString& placeholder, const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setPlaceholderText(placeholder);
  edit->setAccessibleName(placeholder);
  edit->setAlignment(Qt::AlignRight);
  edit->setFont(ui_kit::uiFont(13));
  return edit;
}

QXLabel* errorLine(const char* name, QWidget* parent) {
  auto* label = new QXLabel(QString(), 12, QFont::Normal, QXTheme::systemRed(), parent);
  label->setObjectName(QLatin1String(name));
  label->setWordWrap(true);
  return label;
}

void bindField(QLineEdit* edit, support::Property<QString>& text, QObject* context) {
  QObject::connect(edit, &QLineEdit::textEdited, context, [&text](const QString& t) { text.set(t); });
  text.observe(context, [edit](const QString& t) {
    if (edit->text() != t) edit->setText(t);
  });
  edit->setText(text.get());
}

}  // namespace

DeviceInspectorSheet::DeviceInspectorSheet(DeviceInspectorModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setObjectName(QStringLiteral("deviceInspectorSheet"));
  setWindowTitle(texts::inspectorTitle());
  setWindowModality(Qt::WindowModal);
  // Always light, whatever the desktop's scheme.
  QPalette light = palette();
  light.setColor(QPalette::Window, QXTheme::pageBg());
  light.setColor(QPalette::WindowText, QXTheme::labelPrimary());
  light.setColor(QPalette::Base, Qt::white);
  light.setColor(QPalette::Text, QXTheme::labelPrimary());
  setPalette(light);
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  layouts_ = new QStackedWidget(this);
  layouts_->addWidget(makeComputerForm());
  layouts_->addWidget(makeCard());
  column->addWidget(layouts_);

  const auto redraw = [this](const auto&) { showState(); };
  model.record.observe(this, redraw);
  model.shownName.observe(this, redraw);
  model.isRenamingMobile.observe(this, redraw);
  model.isDeleting.observe(this, redraw);
  model.actionError.observe(this, redraw);
  model.renameError.observe(this, redraw);
  model.remoteDiag.observe(this, redraw);
  model.isProbing.observe(this, redraw);
  model.probeError.observe(this, redraw);
  model.showDeleteConfirm.observe(this, [this](bool shown) {
    if (shown) askToDelete();
  });
  connect(&model, &DeviceInspectorModel::closeRequested, this, &QDialog::accept);
  showState();
}

void DeviceInspectorSheet::fitForm() {
  QWidget* page = layouts_->widget(0);
  resize(std::max(width(), 520), page->sizeHint().expandedTo(page->minimumSize()).height());
}

bool DeviceInspectorSheet::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  // The form's rows come and go with what the device reports: the sheet follows their height, so that no empty
  // half is left below them.
  if (event->type() == QEvent::LayoutRequest && sized_ && layouts_->currentIndex() == 0) fitForm();
  return handled;
}

void DeviceInspectorSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!appeared_) {
    appeared_ = true;
    model_.appear();
  }
}

QWidget* DeviceInspectorSheet::makeComputerForm() {
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("computerLayout"));
  page->setMinimumSize(480, 420);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(16, 8, 16, 16);
  column->setSpacing(2);

  auto* bar = new QHBoxLayout;
  auto* title = new QXLabel(texts::inspectorTitle(), 13, QFont::DemiBold, QXTheme::labelPrimary(), page);
  title->setObjectName(QStringLiteral("sheetTitle"));
  auto* done = cardButton(texts::doneButton(), true, 7, "doneButton", page);
  connect(done, &QXFilledButton::clicked, this, [this] { model_.finish(); });
  bar->addWidget(title, 1, Qt::AlignCenter);
  bar->addWidget(done);
  column->addLayout(bar);

  column->addWidget(sectionTitle(texts::deviceInfoSection(), page));
  auto* info = group(page);
  auto* header = new QWidget(info);
  header->setMinimumHeight(60);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(14, 8, 14, 8);
  badge_ = new ui_kit::QXPlatformBadgeView(QString(), 42, header);
  auto* names = new QVBoxLayout;
  headerName_ = new QXLabel(QString(), 15, QFont::DemiBold, QXTheme::labelPrimary(), header);
  headerName_->setObjectName(QStringLiteral("headerName"));
  headerCaption_ = new QXLabel(QString(), 11.5, QFont::Normal, QXTheme::labelSecondary(), header);
  headerCaption_->setObjectName(QStringLiteral("headerCaption"));
  names->addWidget(headerName_);
  names->addWidget(headerCaption_);
  headerRow->addWidget(badge_);
  headerRow->addLayout(names, 1);
  info->layout()->addWidget(header);
  online_ = new InfoRow(texts::onlineRow(), "onlineRow", 36, info);
  modelRow_ = new InfoRow(texts::modelRow(), "modelRow", 36, info);
  chip_ = new InfoRow(texts::chipRow(), "chipRow", 36, info);
  system_ = new InfoRow(texts::systemVersionRow(), "systemRow", 36, info);
  client_ = new InfoRow(texts::clientVersionRow(), "clientRow", 36, info);
  for (auto* r : {online_, modelRow_, chip_, system_, client_}) info->layout()->addWidget(r);
  column->addWidget(info);

  column->addWidget(sectionTitle(texts::personalSection(), page));
  auto* personal = group(page);
  auto* aliasRow = new QWidget(personal);
  auto* aliasLine = new QHBoxLayout(aliasRow);
  aliasLine->setContentsMargins(14, 6, 14, 6);
  aliasLine->addWidget(new QXLabel(texts::aliasRow(), 13, QFont::Normal, QXTheme::labelPrimary(), aliasRow));
  alias_ = field(texts::aliasPlaceholder(), "aliasInput", aliasRow);
  alias_->setFrame(false);
  bindField(alias_, model_.aliasInput, this);
  connect(alias_, &QLineEdit::returnPressed, this, [this] { model_.saveAlias(); });
  aliasLine->addWidget(alias_, 1);
  personal->layout()->addWidget(aliasRow);
  column->addWidget(personal);
  formRenameError_ = errorLine("formRenameError", page);
  column->addWidget(formRenameError_);

  runningState_ = new QWidget(page);
  runningState_->setObjectName(QStringLiteral("runningState"));
  auto* runningColumn = new QVBoxLayout(runningState_);
  runningColumn->setContentsMargins(0, 0, 0, 0);
  runningColumn->setSpacing(2);
  runningColumn->addWidget(sectionTitle(texts::runningStateSection(), runningState_));
  auto* state = group(runningState_);
  probing_ = new QWidget(state);
  probing_->setObjectName(QStringLiteral("probingRow"));
  auto* probingLine = new QHBoxLayout(probing_);
  probingLine->setContentsMargins(14, 8, 14, 8);
  auto* spinner = new QProgressBar(probing_);
  spinner->setRange(0, 0);
  spinner->setFixedSize(60, 6);
  spinner->setTextVisible(false);
  spinner->setAccessibleName(texts::probing());
  probingLine->addWidget(spinner);
  probingLine->addWidget(new QXLabel(texts::probing(), 11.5, QFont::Normal, QXTheme::labelSecondary(), probing_), 1);
  state->layout()->addWidget(probing_);
  processor_ = new InfoRow(texts::processorRow(), "processorRow", 36, state);
  screenPerm_ = new InfoRow(texts::screenPermRow(), "screenPermRow", 36, state);
  accessibilityPerm_ = new InfoRow(texts::accessibilityPermRow(), "accessibilityPermRow", 36, state);
  uptime_ = new InfoRow(texts::uptimeRow(), "uptimeRow", 36, state);
  for (auto* r : {processor_, screenPerm_, accessibilityPerm_, uptime_}) state->layout()->addWidget(r);
  probeError_ = new QXLabel(QString(), 11.5, QFont::Normal, systemOrange(), state);
  probeError_->setObjectName(QStringLiteral("probeError"));
  probeError_->setContentsMargins(14, 6, 14, 6);
  probeError_->setWordWrap(true);
  state->layout()->addWidget(probeError_);
  auto* refresh = new QXFilledButton(texts::refreshStatusButton(), state);
  refresh->setObjectName(QStringLiteral("refreshStatusButton"));
  refresh->setFont(ui_kit::uiFont(13));
  refresh->setContentColor(QXTheme::brandBlue());
  refresh->setInsets(14, 8);
  connect(refresh, &QXFilledButton::clicked, this, [this] { model_.probeDiagnostics(); });
  state->layout()->addWidget(refresh);
  runningColumn->addWidget(state);
  column->addWidget(runningState_);
  column->addStretch(1);
  return page;
}

QWidget* DeviceInspectorSheet::makeCard() {
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("cardLayout"));
  page->setFixedSize(520, 430);
  page->setAutoFillBackground(true);
  QPalette white = page->palette();
  white.setColor(QPalette::Window, Qt::white);
  page->setPalette(white);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(20, 20, 20, 16);
  column->setSpacing(12);

  auto* names = panel(page);
  auto* nameRow = new QWidget(names);
  nameRow->setFixedHeight(46);
  auto* nameLine = new QHBoxLayout(nameRow);
  nameLine->setContentsMargins(14, 0, 14, 0);
  nameLine->addWidget(new QXLabel(texts::nameRow(), 13, QFont::Normal, QXTheme::labelPrimary(), nameRow));
  cardName_ = new QXLabel(QString(), 13, QFont::Normal, QXTheme::labelSecondary(), nameRow);
  cardName_->setObjectName(QStringLiteral("cardName"));
  cardName_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  renameField_ = field(texts::namePlaceholder(), "renameField", nameRow);
  renameField_->setMaximumWidth(240);
  renameField_->setStyleSheet(QStringLiteral("QLineEdit { background: white; border-radius: 6px; border: 1px solid %1; "
                                             "padding: 2px 6px; }")
                                  .arg(QXTheme::withOpacity(QXTheme::brandBlue(), 0.55).name(QColor::HexArgb)));
  bindField(renameField_, model_.mobileRenameDraft, this);
  connect(renameField_, &QLineEdit::returnPressed, this, [this] { model_.commitMobileRename(); });
  nameLine->addWidget(cardName_, 1);
  nameLine->addWidget(renameField_, 1);
  names->layout()->addWidget(nameRow);
  auto* line = thinLine(names);
  line->setFixedHeight(1);
  names->layout()->addWidget(line);
  auto* buttons = new QWidget(names);
  auto* buttonLine = new QHBoxLayout(buttons);
  buttonLine->setContentsMargins(14, 8, 14, 8);
  buttonLine->addStretch(1);
  renameButton_ = cardButton(texts::renameButton(), false, 6, "renameButton", buttons);
  cancelRename_ = cardButton(texts::cancelButton(), false, 6, "cancelRenameButton", buttons);
  saveRename_ = cardButton(texts::saveButton(), true, 6, "saveRenameButton", buttons);
  connect(renameButton_, &QXFilledButton::clicked, this, [this] { model_.beginMobileRename(); });
  connect(cancelRename_, &QXFilledButton::clicked, this, [this] { model_.cancelMobileRename(); });
  connect(saveRename_, &QXFilledButton::clicked, this, [this] { model_.commitMobileRename(); });
  for (auto* b : {renameButton_, cancelRename_, saveRename_}) buttonLine->addWidget(b);
  names->layout()->addWidget(buttons);
  column->addWidget(names);

  auto* details = panel(page);
  cardModel_ = new InfoRow(texts::cardModelRow(), "cardModelRow", 44, details);
  cardChip_ = new InfoRow(texts::chipRow(), "cardChipRow", 44, details);
  cardSystem_ = new InfoRow(texts::cardSystemRow(), "cardSystemRow", 44, details);
  cardClient_ = new InfoRow(texts::clientVersionRow(), "cardClientRow", 44, details);
  cardClient_->valueLabel()->setFont(ui_kit::uiMonospacedFont(12.5));
  for (auto* r : {cardModel_, cardChip_, cardSystem_, cardClient_}) details->layout()->addWidget(r);
  column->addWidget(details);
  cardError_ = errorLine("cardError", page);
  column->addWidget(cardError_);
  column->addStretch(1);
  auto* divider = thinLine(page);
  divider->setFixedHeight(1);
  column->addWidget(divider);
  auto* footer = new QHBoxLayout;
  delete_ = cardButton(texts::deleteButton(), false, 7, "deleteButton", page);
  delete_->setSpinnerSize(10);
  connect(delete_, &QXFilledButton::clicked, this, [this] { model_.askToDelete(); });
  cardDone_ = cardButton(texts::doneButton(), true, 7, "cardDoneButton", page);
  connect(cardDone_, &QXFilledButton::clicked, this, [this] { model_.finish(); });
  footer->addWidget(delete_);
  footer->addStretch(1);
  footer->addWidget(cardDone_);
  column->addLayout(footer);
  return page;
}

void DeviceInspectorSheet::showState() {
  const auto& record = model_.record.get();
  const bool computer = model_.layout() == InspectorLayout::computer;
  if (layouts_->currentIndex() != (computer ? 0 : 1) || !sized_) {
    // The card has one size; the form keeps to the height of the rows it shows (see event()).
    sized_ = true;
    layouts_->setCurrentIndex(computer ? 0 : 1);
    if (computer) {
      setMinimumSize(0, 0);  // the layout's least size holds
      setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      fitForm();
    } else {
      setFixedSize(layouts_->currentWidget()->size());
    }
  }
  const auto renameError = model_.renameError.get();
  if (computer) {
    badge_->setPlatform(record.platform);
    headerName_->setText(model_.shownName.get());
    headerCaption_->setText(model_.headerCaption());
    online_->show(texts::onlineValue(record.online));
    modelRow_->show(model_.hardwareText(HardwareText::model));
    chip_->show(model_.hardwareText(HardwareText::chip));
    system_->show(model_.systemText());
    client_->show(model_.clientVersion());
    formRenameError_->setVisible(renameError.has_value());
    formRenameError_->setText(renameError.value_or(QString()));
    runningState_->setVisible(model_.showsRunningState());
    const ProbeRows rows = model_.probeRows();
    probing_->setVisible(rows == ProbeRows::progress);
    const auto& diag = model_.remoteDiag.get();
    const bool reply = rows == ProbeRows::reply;
    processor_->show(reply ? std::optional(diag->arch) : std::nullopt);
    screenPerm_->show(reply ? std::optional(texts::permissionValue(diag->screen_perm)) : std::nullopt);
    accessibilityPerm_->show(reply ? std::optional(texts::permissionValue(diag->accessibility_perm)) : std::nullopt);
    uptime_->show(reply ? std::optional(uptimeText(diag->uptime_sec)) : std::nullopt);
    probeError_->setVisible(rows == ProbeRows::error);
    probeError_->setText(model_.probeError.get().value_or(QString()));
    return;
  }
  const bool renaming = model_.isRenamingMobile.get();
  cardName_->setText(model_.shownName.get());
  cardName_->setVisible(!renaming);
  renameField_->setVisible(renaming);
  renameButton_->setVisible(!renaming);
  cancelRename_->setVisible(renaming);
  saveRename_->setVisible(renaming);
  if (renaming && !renameField_->hasFocus()) {
    QTimer::singleShot(50, renameField_, [field = renameField_] { field->setFocus(); });
  }
  cardModel_->show(model_.hardwareText(HardwareText::model));
  cardChip_->show(model_.hardwareText(HardwareText::chip));
  cardSystem_->show(model_.systemText());
  cardClient_->show(model_.clientVersion());
  const auto error = model_.actionError.get() ? model_.actionError.get() : renameError;
  cardError_->setVisible(error.has_value());
  cardError_->setText(error.value_or(QString()));
  delete_->setVisible(!model_.isThisMachine());
  delete_->setBusy(model_.isDeleting.get());
  delete_->setEnabled(!model_.isDeleting.get());
  cardDone_->setEnabled(!model_.isDeleting.get());
}

void DeviceInspectorSheet::askToDelete() {
  auto* box = new QMessageBox(QMessageBox::Warning, texts::deleteConfirmTitle(model_.shownName.get()),
                              texts::deleteConfirmMessage(), QMessageBox::NoButton, this);
  box->setObjectName(QStringLiteral("deleteConfirm"));
  box->setText(texts::deleteConfirmTitle(model_.shownName.get()));
  box->setInformativeText(texts::deleteConfirmMessage());
  box->addButton(texts::cancelButton(), QMessageBox::RejectRole);
  QPushButton* confirm = box->addButton(texts::deleteButton(), QMessageBox::DestructiveRole);
  confirm->setObjectName(QStringLiteral("confirmDeleteButton"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
    if (clicked == confirm) {
      model_.confirmDelete();
    } else {
      model_.cancelDelete();
    }
  });
  connect(box, &QDialog::rejected, this, [this] { model_.cancelDelete(); });
  box->open();
}

}  // namespace zv::app::tools_sheets::ui
