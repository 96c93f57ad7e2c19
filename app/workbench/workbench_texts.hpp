#pragma once
// The user texts of the main window's screens.
#include <vector>

#include <QString>

#include "app/workbench/screen_selection.hpp"

namespace zv::app::workbench::texts {

QString windowTitle();
// The button that takes the notice above the screens away.
QString dismissNotice();
// The sign-in panel.
QString productName();
QString heroSubtitle();
QString heroFooter();
struct Feature {
  QString symbol;
  QString title;
  QString subtitle;
};
const std::vector<Feature>& heroFeatures();
QString signInTitle();
QString signInSubtitle();
QString appleButton();
QString appleWaiting();
QString appleWaitingHint();
QString cancelOrReset();
QString otherSignInMethods();
QString emailToggle();
QString resetButton();
QString resetTooltip();
// The e-mail form.
QString loginMode();
QString registerMode();
QString emailPlaceholder();
QString codePlaceholder();
QString nicknamePlaceholder();
QString passwordPlaceholder(bool registerMode);
QString sendCode();
QString resendIn(int seconds);
QString submit(bool registerMode);
QString showPassword();
QString hidePassword();
// The screens still to come.
QString pendingScreenTitle(Screen screen);
QString pendingScreenCaption();

}  // namespace zv::app::workbench::texts
