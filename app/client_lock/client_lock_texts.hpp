#pragma once
// The user texts of the client lock: its lock screen, the system check's dialog and the password sheet.
#include <QString>

namespace zv::app::client_lock::texts {

QString lockTitle();
QString lockCaption();
QString passwordPlaceholder();
QString unlockButton();
QString systemUnlockButton();
QString wrongPassword();
QString systemCheckFailed();
// While wrong passwords make the next attempt wait.
QString retryIn(int seconds);
QString passwordUnavailable();
QString systemCheckTitle();
// A message of the system check as its dialog shows it: the standard password prompt ("Password:") in Chinese,
// anything else as it came, with control and format characters (a direction override) shown as
// replacement marks.
QString systemCheckMessage(const QString& fromSystem);
QString okButton();
QString cancelButton();

QString changePasswordTitle();
QString setPasswordTitle();
QString passwordSheetCaption();
QString currentPasswordPlaceholder();
QString confirmCurrentButton();
QString confirmWithSystemButton();
QString newPasswordPlaceholder();
QString confirmPasswordPlaceholder();
QString saveButton();
QString passwordTooShort();
QString passwordsDiffer();
QString passwordNotSaved();
// The name a saved unlock password gets when it is saved without one.
QString unnamedSavedHost();

}  // namespace zv::app::client_lock::texts
