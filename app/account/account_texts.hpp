#pragma once
// The account's texts: registration, sign-in (with a password or in the browser), the removal of a device, the
// presence loop's notices, and their debug log lines. One function a text; a text with parts takes them as
// arguments. The short sentences a failure becomes are in user_error_texts.hpp.
#include <QString>

namespace zv::app::account::texts {

// Requests the account's calls refuse before asking the server.
QString badDeviceId();
QString invalidEmail();
QString plainHttpRefused();
QString undecodableAnswer();

// Registration and sign-in with a password.
QString registerCodeSent(const QString& address);
QString addressAlreadyRegistered();
QString logSendingRegisterCode(const QString& address);
QString logRegisterCodeSent(const QString& address);
QString logRegisterCodeFailed(const QString& description);
QString logAuthStarted(bool isRegister, const QString& address);
QString logRegisteredAddressSignedIn();
QString logAuthFailed(const QString& description);
QString logAuthReset();
QString logFallbackServerUsed();
QString logSignedIn(const QString& displayName, const QString& address);

// Sign-in in the browser.
QString browserSignInTimedOut();
QString browserCredentialMissing();
QString browserAuthorizeAddressInvalid();
QString browserNotOpened();
QString browserCallbackInvalid();
QString logBrowserCancelled();
QString logBrowserPreparing();
QString logBrowserInitFailed(const QString& description);
QString logBrowserAuthorizeAddressInvalid();
QString logBrowserOpening();
QString logBrowserOpenFailed();
QString logBrowserSignedIn();
QString logBrowserFailed(const QString& code);
QString logBrowserExpired();
QString logBrowserPollRefused(int status, const QString& description);
QString logBrowserPollNetworkFailed(const QString& description);
QString logBrowserForeignCallback();
QString logBrowserCallbackInvalid();
QString logBrowserCallbackError(const QString& error);
QString logBrowserCallbackWithoutCode();
QString logBrowserTicketReceived();
QString logBrowserExchangeFailed(const QString& description);

// Devices of the account.
QString signInNoLongerValid();
QString deleteDeviceFailed(int status);
QString deviceRemovedTitle();
QString deviceRemovedBody(const QString& label);
QString logDeviceRemoved(const QString& deviceId);

// The presence loop.
QString signInExpired();
QString statusSignInExpired();
QString logSignalingUnauthorized();
QString signalingClosed(quint16 closeCode);
QString signalingReconnecting(const QString& why);

}  // namespace zv::app::account::texts
