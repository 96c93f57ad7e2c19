#pragma once
// The user texts of the permission gate.
#include <QString>

namespace zv::app::workbench::texts {

QString gateBrandTitle();
QString gateBrandSubtitle();
QString gateFooter();
QString stepSignedIn();
QString stepSignedInFallback();
QString stepPermissions();
QString stepProgress(int granted);
QString stepEnter();
QString stepEnterNow();
QString stepEnterLater();
QString gateHeadingReady();
QString gateHeading();
QString gateSubheadingReady();
QString gateSubheading();
QString accessibilityTitle();
QString accessibilitySubtitle();
QString screenTitle();
QString screenSubtitle();
QString grantedBadge();
QString requestButton();
QString requestAgainButton();
QString notTakingEffect();
QString repairButton();
QString relaunchButton();
QString missingFromListButton();
QString dragToAddTip();
QString statusReady();
QString statusWaiting();
QString gateSignOut();
// Why nothing can be granted in a session without an X display.
QString noDisplayNote();

}  // namespace zv::app::workbench::texts
