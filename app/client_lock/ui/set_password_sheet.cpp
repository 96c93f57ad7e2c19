#include "app/client_lock/ui/set_password_sheet.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "app/client_lock/client_lock_texts.hpp"
#include "app/client_lock/ui/system_auth_dialog.hpp"
#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/label.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::client_lock::ui {
namespace {

using ui_kit::QXFilledButton;
using ui_kit::QXLabel;
using ui_kit::QXTheme;
using ui_kit::Surface;

QXFilledButton* button(const QString& text, const char* name, bool prominent, QWidget* parent) {
  auto* b = new QXFilledButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setFont(ui_kit::uiFont(13, prominent ? QFont::DemiBold : QFont::Normal));
  b->setInsets(12, 6);
  if (prominent) {
    b->setSurface({.fill = Surface::colour(QXTheme::brandBlue()), .cornerRadius = 6});
    b->setDisabledFill(QXTheme::withOpacity(QXTheme::brandBlue(), 0.35));
    b->setContentColor(Qt::white);
  } else {
    b->setSurface({.fill = Surface::colour(QXTheme::neutralActionFill()), .cornerRadius = 6});
    b->setContentColor(QXTheme::labelPrimary());
  }
  return b;
}

}  // namespace

QLineEdit* SetPasswordSheet::entry(const char* name, const QString& placeholder, support::Property<QString>& bound) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QLatin1String(name));
  edit->setPlaceholderText(placeholder);
  edit->setAccessibleName(placeholder);
  edit->setEchoMode(QLineEdit::Password);
  edit->setFont(ui_kit::uiFont(13));
  connect(edit, &QLineEdit::textChanged, this, [&bound](const QString& text) { bound.set(text); });
  bound.observe(edit, [edit](const QString& text) {
    if (edit->text() != text) edit->setText(text);
  });
  return edit;
}

SetPasswordSheet::SetPasswordSheet(SetPasswordModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setObjectName(QStringLiteral("setPasswordSheet"));
  setModal(true);
  setFixedWidth(340);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(22, 22, 22, 22);
  column->setSpacing(14);
  title_ = new QXLabel(model.title(), 15, QFont::DemiBold, QXTheme::labelPrimary(), this);
  title_->setObjectName(QStringLiteral("setPasswordTitle"));
  column->addWidget(title_);
  auto* caption = new QXLabel(texts::passwordSheetCaption(), 11.5, QFont::Normal, QXTheme::labelSecondary(), this);
  caption->setWordWrap(true);
  column->addWidget(caption);

  currentStep_ = new QWidget(this);
  auto* current = new QVBoxLayout(currentStep_);
  current->setContentsMargins(0, 0, 0, 0);
  current->setSpacing(10);
  currentEdit_ = entry("currentPasswordEdit", texts::currentPasswordPlaceholder(), model.currentPassword);
  currentEdit_->setParent(currentStep_);
  current->addWidget(currentEdit_);
  auto* currentButtons = new QHBoxLayout;
  auto* confirm = button(texts::confirmCurrentButton(), "confirmCurrentButton", true, currentStep_);
  auto* system = button(texts::confirmWithSystemButton(), "confirmWithSystemButton", false, currentStep_);
  currentButtons->addWidget(confirm);
  currentButtons->addWidget(system);
  currentButtons->addStretch();
  current->addLayout(currentButtons);
  column->addWidget(currentStep_);

  newStep_ = new QWidget(this);
  auto* fresh = new QVBoxLayout(newStep_);
  fresh->setContentsMargins(0, 0, 0, 0);
  fresh->setSpacing(14);
  newEdit_ = entry("newPasswordEdit", texts::newPasswordPlaceholder(), model.newPassword);
  for (QLineEdit* e : {newEdit_, entry("confirmPasswordEdit", texts::confirmPasswordPlaceholder(), model.confirmPassword)}) {
    e->setParent(newStep_);
    fresh->addWidget(e);
  }
  column->addWidget(newStep_);

  error_ = new QXLabel(QString(), 11.5, QFont::Normal, QXTheme::systemRed(), this);
  error_->setObjectName(QStringLiteral("passwordError"));
  error_->setWordWrap(true);
  column->addWidget(error_);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 4, 0, 0);
  buttons->addStretch();
  auto* cancel = button(texts::cancelButton(), "cancelPasswordButton", false, this);
  save_ = button(texts::saveButton(), "savePasswordButton", true, this);
  buttons->addWidget(cancel);
  buttons->addWidget(save_);
  column->addLayout(buttons);

  connect(confirm, &QXFilledButton::clicked, this, [this] { model_.confirmCurrent(); });
  connect(system, &QXFilledButton::clicked, this,
          [this] { model_.confirmWithSystemAuthentication(dialogConversation(this)); });
  connect(cancel, &QXFilledButton::clicked, this, [this] { model_.cancel(); });
  connect(save_, &QXFilledButton::clicked, this, [this] { model_.save(); });
  connect(this, &QDialog::rejected, this, [this] { model_.cancel(); });

  model.passwordError().observe(this, [this](const std::optional<QString>& e) {
    error_->setText(e.value_or(QString()));
    error_->setVisible(e.has_value());
  });
  error_->setVisible(false);
  model.currentConfirmed().observe(this, [this](const bool&) {
    showStep();
    focusStep();
  });
  model.isSaving().observe(this, [this](const bool& saving) { save_->setBusy(saving); });
  model.showSheet().observe(this, [this](const bool& shown) {
    if (shown) {
      showStep();
      open();
      focusStep();
    } else if (isVisible()) {
      hide();
    }
  });
}

void SetPasswordSheet::showStep() {
  title_->setText(model_.title());
  setWindowTitle(model_.title());  // a desktop that frames the sheet shows its title, not the program's name
  const bool confirmed = model_.currentConfirmed().get();
  currentStep_->setVisible(!confirmed);
  newStep_->setVisible(confirmed);
  save_->setEnabled(confirmed);
}

void SetPasswordSheet::focusStep() {
  if (isVisible()) (model_.currentConfirmed().get() ? newEdit_ : currentEdit_)->setFocus(Qt::OtherFocusReason);
}

void SetPasswordSheet::keyPressEvent(QKeyEvent* event) {
  // The dialog's own Return looks for a default push button, which the sheet has none of.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (model_.currentConfirmed().get()) {
      model_.save();
    } else {
      model_.confirmCurrent();
    }
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace zv::app::client_lock::ui
