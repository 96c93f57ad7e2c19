#include "app/workbench/sign_in_rules.hpp"

#include <QTextBoundaryFinder>

#include "app/workbench/workbench_texts.hpp"

namespace zv::app::workbench {

QString trimmedEmail(const QString& email) { return email.trimmed(); }

int visibleCharacterCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

bool canSendCode(const SignInInputs& in) {
  const QString address = trimmedEmail(in.email);
  return !in.isSendingRegisterCode && in.registerCodeCooldown == 0 && address.contains(u'@') &&
         address.contains(u'.') && visibleCharacterCount(address) >= 5;
}

bool submitDisabled(const SignInInputs& in) {
  if (in.isBusyAuth || trimmedEmail(in.email).isEmpty()) return true;
  if (visibleCharacterCount(in.password) < (in.isRegisterMode ? 8 : 6)) return true;
  if (in.password.toUtf8().size() > 128) return true;
  return in.isRegisterMode && in.verificationCode.size() != 6;
}

QString filterVerificationCode(const QString& typed) {
  QString digits;
  for (const QChar c : typed) {
    QChar folded = c;
    if (c >= QChar(0xFF10) && c <= QChar(0xFF19)) folded = QChar(u'0' + (c.unicode() - 0xFF10));
    if (folded >= u'0' && folded <= u'9') digits += folded;
    if (digits.size() == 6) break;
  }
  return digits;
}

SignInView signInView(const SignInInputs& in) {
  SignInView v;
  v.waitingForApple = in.isBusyAuth && !in.showEmailAuth;
  v.appleButtonEnabled = !(in.isBusyAuth && in.showEmailAuth);
  v.bannerShown = !in.showEmailAuth && in.authError.has_value();
  v.bannerText = v.bannerShown ? *in.authError : QString();

  v.canSendCode = canSendCode(in);
  if (in.isSendingRegisterCode) {
    v.sendCode = SignInView::SendCode::sending;
  } else if (in.registerCodeCooldown < 1) {
    v.sendCode = v.canSendCode ? SignInView::SendCode::ready : SignInView::SendCode::unavailable;
    v.sendCodeText = texts::sendCode();
  } else {
    v.sendCode = SignInView::SendCode::coolingDown;
    v.sendCodeText = texts::resendIn(in.registerCodeCooldown);
  }

  v.submitEnabled = !submitDisabled(in);
  v.submitBusy = in.isBusyAuth;
  v.submitTitle = texts::submit(in.isRegisterMode);
  v.passwordPlaceholder = texts::passwordPlaceholder(in.isRegisterMode);
  if (in.authError) {
    v.message = SignInView::Message::error;
    v.messageText = *in.authError;
  } else if (in.isRegisterMode && in.registerCodeNotice) {
    v.message = SignInView::Message::notice;
    v.messageText = *in.registerCodeNotice;
  }
  return v;
}

}  // namespace zv::app::workbench
