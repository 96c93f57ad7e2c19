#pragma once
// The user texts of the settings window: the tab titles, the general tab's rows and options, the update card,
// the security tab's switches and the permissions tab's rows and buttons.
#include <QString>

namespace zv::app::settings::texts {

// Tabs (the raw values are the titles).
QString tabGeneral();
QString tabSecurity();
QString tabPermissions();
QString tabVoice();
// The window's title: the program's settings and the tab shown.
QString windowTitle(const QString& tab);

// The general tab.
QString launchAtLogin();
QString keepAwakeTitle();
QString keepAwakeCaption();
QString keepAwakeNever();
QString keepAwakeAcPowerOnly();
QString keepAwakeAlways();
QString closeWindowTitle();
QString closeHideToMenuBar();
// The same choice on a desktop that shows no tray, where closing the window quits.
QString closeHideToMenuBarWithoutTray();
QString closeQuitApp();
QString receiveFolderTitle();
QString changeReceiveFolder();
QString openReceiveFolder();
QString defaultPresetTitle();
QString defaultPresetCaption();
QString presetSmooth();
QString presetBalanced();
QString presetSharp();

// The update card.
QString updateTitle();
QString updateCaption();
QString checkForUpdates();
QString checking();
QString cancelDownload();
QString upToDate();
QString noUpdateService();
QString packageManagedHint();
QString openPackage();
QString updateFound(const QString& displayTag);
QString updateNow();
QString downloading(const QString& displayTag);
QString verifying(const QString& displayTag);
QString installing(const QString& displayTag);
QString retryDownload();
QString zeroMegabytes();

// The security tab.
QString allowHostControlTitle();
QString allowHostControlCaption();
QString restrictFsTitle();
QString restrictFsCaption();
QString allowTerminalTitle();
QString allowTerminalCaption();
QString privacyScreenTitle();
QString privacyScreenCaption();
// The privacy row's caption on a desktop that cannot cover its screens for the capture (Wayland).
QString privacyScreenUnavailableCaption();
QString autoLockTitle();
QString autoLockCaption();
QString clientLockTitle();
QString clientLockCaption();
QString securityPasswordTitle();
QString changePassword();
QString setPassword();

// The permissions tab.
QString permissionsReadyTitle();
QString permissionsReadyCaption();
QString permissionsMissingTitle();
QString permissionsMissingCaption();
QString refresh();
QString accessibilityTitle();
QString accessibilityCaption();
QString screenRecordingTitle();
QString screenRecordingCaption();
QString permissionGranted();
QString viewPermission();
QString repairPermission();
QString requestPermission();
QString relaunchApp();
QString revealApp();

}  // namespace zv::app::settings::texts
