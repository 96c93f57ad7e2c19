#pragma once
// What the sign-in panel and its e-mail form show, as one pure function of what they read: the browser sign-in
// button and its waiting state, the error banner, the send-code button with its cooldown, the submit button's
// enabled state and title, and the one message row of the form.
#include <optional>

#include <QString>

namespace zv::app::workbench {

struct SignInInputs {
  bool isBusyAuth = false;
  std::optional<QString> authError;
  bool showEmailAuth = false;
  bool isRegisterMode = false;
  QString email;
  QString password;
  QString verificationCode;
  bool isSendingRegisterCode = false;
  int registerCodeCooldown = 0;
  std::optional<QString> registerCodeNotice;
};

struct SignInView {
  enum class SendCode { sending, ready, unavailable, coolingDown };
  enum class Message { none, error, notice };

  bool waitingForApple = false;     // spinner and waiting title on the button, the waiting hint below it
  bool appleButtonEnabled = true;
  bool bannerShown = false;         // the column's error banner (form folded)
  QString bannerText;
  bool canSendCode = false;
  SendCode sendCode = SendCode::unavailable;
  QString sendCodeText;             // empty while sending (a spinner instead)
  bool submitEnabled = false;
  bool submitBusy = false;          // a spinner before the title while a sign-in runs
  QString submitTitle;
  QString passwordPlaceholder;
  Message message = Message::none;
  QString messageText;
  friend bool operator==(const SignInView&, const SignInView&) = default;
};

SignInView signInView(const SignInInputs& in);

// The e-mail address without white space and line breaks at either end.
QString trimmedEmail(const QString& email);
// A code may be asked for: none being sent, no cooldown, and an address of at least 5 characters with "@" and ".".
bool canSendCode(const SignInInputs& in);
// The submit stays disabled while a sign-in runs, without an address, with a password too short (8 characters to
// register, 6 to sign in) or longer than 128 bytes of UTF-8, and when registering without a 6-digit code.
bool submitDisabled(const SignInInputs& in);
// The code as the field keeps it: full-width digits folded to ASCII, then only ASCII digits, at most 6.
QString filterVerificationCode(const QString& typed);
// Characters as the user sees them (grapheme clusters).
int visibleCharacterCount(const QString& text);

}  // namespace zv::app::workbench
