#pragma once
// The user texts of the application shell.
#include <QString>

namespace zv::app::shell::texts {

// What the system shows as the reason for the hold on idle sleep.
QString keepAwakeReason();
QString loginItemNeedsApproval();
// A login item that could not be switched, with the reason.
QString loginItemFailed(const QString& reason);
QString chooseReceiveFolderTitle();
// Why a chosen received-files folder was refused.
QString receiveFolderNotAFolder();
QString receiveFolderNotYours();
QString receiveFolderNotWritable();
// The main window's notice when the keychain keeps nothing this run: none on the desktop, or locked and not
// unlocked (or access refused).
QString keychainMissing();
QString keychainRefused();
// A folder or page that nothing on this desktop opened, with its path or address to open by hand.
QString couldNotOpen(const QString& where);

// The tray menu's lines and entries.
QString menuVersionLine(const QString& versionTag);
QString menuStatusSetupPending();
QString menuStatusOnline();
QString menuStatusOffline();
QString menuControlledBy(const QString& caller);
QString menuStopControl();
QString menuFinishPermissionSetup();
QString menuOpenMainWindow();
QString menuAllowHostControl();
QString menuSettings();
QString menuCheckForUpdates();
QString menuNoUpdateService();
// "发现新版本 v1.2 (7) — 前往更新", the version already with its one "v".
QString menuUpdateFound(const QString& versionWithV, const QString& build);
QString menuQuit();

// The host's desktop on a Wayland session.
// No Wayland route of capture and input: the host serves Xwayland's X server instead.
QString waylandFallsBackToXwayland();
// What the permission gate says of a Wayland session's road to the screen and input, and what it grants.
QString routeWlroots();
QString routeGnomeCompositor();
QString routePortalKeepsGrants();
QString routePortalAsksForInput();
// The privacy shield could not be set up, with the reason.
QString privacyShieldUnavailable(const QString& reason);
// The debug log's line when this machine's host service did not start, with the reason.
QString hostServiceNotStarted(const QString& reason);

}  // namespace zv::app::shell::texts
