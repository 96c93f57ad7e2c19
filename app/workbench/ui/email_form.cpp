#include "app/workbench/ui/email_form.hpp"

#include <QLineEdit>
#include <QVBoxLayout>

#include "app/ui_kit/field_row.hpp"
#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/message_row.hpp"
#include "app/ui_kit/segmented_control.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/workbench/workbench_texts.hpp"

namespace zv::app::workbench::ui {
namespace {

using ui_kit::QXFieldRow;
using ui_kit::QXFilledButton;
using ui_kit::QXTheme;
using ui_kit::Surface;

// A line edit shows text from the model only when it differs, so that typing keeps the cursor where it is.
void showText(QLineEdit* edit, const QString& text) {
  if (edit->text() != text) edit->setText(text);
}

QXFieldRow* fieldRow(const QString& symbol, const QString& placeholder, const char* name, QWidget* parent) {
  auto* row = new QXFieldRow(symbol, placeholder, parent);
  row->setObjectName(QString::fromLatin1(name) + QStringLiteral("Field"));
  row->lineEdit()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Edit"));
  return row;
}

}  // namespace

EmailForm::EmailForm(SignInModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      modes_(new ui_kit::QXSegmentedControl({texts::loginMode(), texts::registerMode()}, this)),
      email_(fieldRow(QStringLiteral("envelope.fill"), texts::emailPlaceholder(), "email", this)),
      code_(fieldRow(QStringLiteral("checkmark.shield.fill"), texts::codePlaceholder(), "code", this)),
      sendCode_(new QXFilledButton(texts::sendCode(), this)),
      nickname_(fieldRow(QStringLiteral("person.fill"), texts::nicknamePlaceholder(), "nickname", this)),
      password_(fieldRow(QStringLiteral("lock.fill"), texts::passwordPlaceholder(false), "password", this)),
      eye_(new QXFilledButton(QString(), this)),
      message_(new ui_kit::QXMessageRow(ui_kit::QXMessageRow::Kind::error, QString(), this)),
      submit_(new QXFilledButton(texts::submit(false), this)) {
  setObjectName(QStringLiteral("emailForm"));
  modes_->setObjectName(QStringLiteral("modeSwitch"));
  modes_->segment(0)->setObjectName(QStringLiteral("loginModeSegment"));
  modes_->segment(1)->setObjectName(QStringLiteral("registerModeSegment"));

  code_->setVerticalInset(8);
  code_->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
  sendCode_->setObjectName(QStringLiteral("sendCodeButton"));
  sendCode_->setFont(ui_kit::uiFont(11.5, QFont::DemiBold));
  sendCode_->setInsets(9, 4.5);
  sendCode_->setSpinnerSize(12);
  sendCode_->setBusyText(QString());
  code_->setTrailingWidget(sendCode_);

  password_->setPasswordMode(true);
  eye_->setObjectName(QStringLiteral("passwordVisibilityButton"));
  eye_->setInsets(2, 2);
  eye_->setContentColor(QXTheme::labelSecondary());
  password_->setTrailingWidget(eye_);

  message_->setObjectName(QStringLiteral("formMessage"));
  submit_->setObjectName(QStringLiteral("submitButton"));
  submit_->setSurface({.fill = &QXTheme::brandGradient, .cornerRadius = 10});
  submit_->setDisabledFill(QXTheme::withOpacity(QXTheme::systemGray(), 0.35));
  submit_->setContentColor(Qt::white);
  submit_->setFont(ui_kit::uiFont(14.5, QFont::DemiBold));
  submit_->setInsets(14, 11);

  auto* fields = new QVBoxLayout;
  fields->setSpacing(10);
  for (QWidget* row : {static_cast<QWidget*>(email_), static_cast<QWidget*>(code_),
                       static_cast<QWidget*>(nickname_), static_cast<QWidget*>(password_)}) {
    fields->addWidget(row);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  layout->addWidget(modes_);
  layout->addLayout(fields);
  layout->addWidget(message_);
  layout->addWidget(submit_);

  connect(modes_, &ui_kit::QXSegmentedControl::segmentActivated, this,
          [this](int index) { model_.chooseMode(index == 1); });
  // Every change of a field's text counts, not only typing: an input method or an assistive tool sets the text
  // as a whole.
  connect(email_->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& t) { model_.setEmail(t); });
  connect(code_->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& t) {
    model_.editVerificationCode(t);
    // The filter may leave the model's code as it was, which tells no observer: the field follows it anyway.
    showText(code_->lineEdit(), model_.verificationCodeInput.get());
  });
  connect(nickname_->lineEdit(), &QLineEdit::textChanged, this,
          [this](const QString& t) { model_.displayNameInput.set(t); });
  connect(password_->lineEdit(), &QLineEdit::textChanged, this,
          [this](const QString& t) { model_.passwordInput.set(t); });
  for (QXFieldRow* row : {email_, code_, nickname_, password_}) {
    connect(row->lineEdit(), &QLineEdit::returnPressed, this, [this] { model_.submit(); });
  }
  connect(sendCode_, &QXFilledButton::clicked, this, [this] {
    // The button goes busy and gives up the focus: the code it asks for is typed next.
    code_->lineEdit()->setFocus(Qt::OtherFocusReason);
    model_.sendCode();
  });
  connect(eye_, &QXFilledButton::clicked, this, [this] { model_.togglePasswordPlain(); });
  connect(submit_, &QXFilledButton::clicked, this, [this] { model_.submit(); });

  showText(email_->lineEdit(), model.email().get());
  model.email().observe(this, [this](const QString& t) { showText(email_->lineEdit(), t); });
  model.verificationCodeInput.observe(this, [this](const QString& t) { showText(code_->lineEdit(), t); });
  model.displayNameInput.observe(this, [this](const QString& t) { showText(nickname_->lineEdit(), t); });
  model.passwordInput.observe(this, [this](const QString& t) { showText(password_->lineEdit(), t); });
  const auto eye = [this](const bool& plain) {
    password_->setPasswordMode(!plain);
    eye_->setSymbol(plain ? QStringLiteral("eye.slash") : QStringLiteral("eye"), 12.5);
    eye_->setToolTip(plain ? texts::hidePassword() : texts::showPassword());
  };
  eye(model.showPasswordPlain.get());
  model.showPasswordPlain.observe(this, eye);
  showMode(model.isRegisterMode.get());
  model.isRegisterMode.observe(this, [this](const bool& on) { showMode(on); });
  showView(model.view().get());
  model.view().observe(this, [this](const SignInView& v) { showView(v); });
}

void EmailForm::showMode(bool registerMode) {
  modes_->setSelectedIndex(registerMode ? 1 : 0);
  code_->setVisible(registerMode);
  nickname_->setVisible(registerMode);
}

void EmailForm::showView(const SignInView& v) {
  using SendCode = SignInView::SendCode;
  const bool ready = v.sendCode == SendCode::ready;
  sendCode_->setBusy(v.sendCode == SendCode::sending);
  if (v.sendCode != SendCode::sending) sendCode_->setText(v.sendCodeText);
  sendCode_->setFont(v.sendCode == SendCode::coolingDown ? ui_kit::uiMonospacedFont(11.5, QFont::DemiBold)
                                                         : ui_kit::uiFont(11.5, QFont::DemiBold));
  sendCode_->setContentColor(ready ? QXTheme::brandBlue() : QXTheme::labelSecondary());
  sendCode_->setSurface({.fill = Surface::colour(ready ? QXTheme::withOpacity(QXTheme::brandBlue(), 0.11)
                                                       : QXTheme::withOpacity(QXTheme::labelSecondary(), 0.10)),
                         .cornerRadius = 7});
  sendCode_->setEnabled(v.canSendCode);

  password_->setPlaceholder(v.passwordPlaceholder);
  message_->setVisible(v.message != SignInView::Message::none);
  message_->setKind(v.message == SignInView::Message::notice ? ui_kit::QXMessageRow::Kind::notice
                                                             : ui_kit::QXMessageRow::Kind::error);
  message_->setText(v.messageText);

  submit_->setText(v.submitTitle);
  submit_->setEnabled(v.submitEnabled);
  submit_->setBusy(v.submitBusy);
}

}  // namespace zv::app::workbench::ui
