#pragma once
// The user texts of the device page: sidebar, header bar and its menu, own-host card, device list and cards,
// quick tools, popovers and the power confirmation.
#include <QString>

namespace zv::app::workbench::texts {

// Sidebar.
QString allDevices();
QString preferences();
// Header bar and its main menu.
QString openTransfers();
QString openNotifications();
QString openAccount();
QString mainMenu();
QString settingsItem();
// The unread mark of a notification, as assistive technology reads it.
QString unreadMark();
// The settings window's key, wherever the program has the keyboard; the menu item shows it.
QString settingsShortcut();
QString checkForUpdates();
QString updateNotice(const QString& tag);
QString openReceiveFolder();
QString lockClientNow();
QString refreshDevices();
QString signOutItem();
// Own-host card.
QString controlledBy(const QString& caller);
QString stopHostedSession();
QString ownHostStandby();
QString ownHostReconnecting();
QString receiveFolder();
QString allowRemoteControl();
// Device list.
QString tipTitle();
QString tipText(const QString& email);
QString dismissTip();
QString closeError();
QString computers();
QString mobiles();
QString localTag();
QString offlineTag();
QString onlineTag();
QString connectDesktop();
QString viewOnly();
QString remoteTerminal();
QString powerMenu();
QString deviceDetailsHelp();
QString deviceDetails();
QString sheetMissing(const QString& title);
// Popovers.
QString recentTransfers();
QString noTransfers();
QString notificationsTitle();
QString markAllRead();
QString clearNotifications();
QString noNotifications();
QString defaultAccountName();
QString statusLabel();
QString statusOnline();
QString statusReconnecting();
QString versionLabel();
QString signOut();
// Power confirmation.
QString powerDialogDefaultTitle();
QString confirmLockScreen();
QString confirmSleep();
QString confirmRestart();
QString confirmShutdown();
QString confirmPrefix();
QString cancel();
QString powerFailed(const QString& description);

}  // namespace zv::app::workbench::texts
