#pragma once
// The engine service's own texts: the status banner, the session screen's reconnecting notices, the dial's
// failures, the notifications of sessions, and the debug log's lines. One function a text; a text with parts takes
// them as arguments.
#include <cstddef>
#include <cstdint>

#include <QString>

namespace zv::app::bridge::texts {

// The status banner.
QString statusNotConnected();
QString statusOnline();
QString statusConnecting();
QString statusDeviceOffline();
QString statusSignedOut();

// The session screen while the picture waits for its session to come back.
QString networkWobbleReconnecting();
QString reconnecting();
QString networkRestoredReconnecting();
QString networkSwitchingReconnecting();
QString networkDown();
QString reconnectGaveUp();

// The dial's failures.
QString dialNotSent();
QString dialTimedOut(const QString& hostName, bool answered);
// The sign-in form's notice when the server removed this device.
QString deviceRemovedSignInAgain();

// Notifications of a hosted session.
QString hostSessionStartedTitle();
QString hostSessionStartedBody(const QString& callerName);
QString hostSessionEndedTitle();
QString hostSessionEndedBody(const QString& callerName);

// The debug log: the engine's start and the device identity.
QString logEngineStarted();
QString logIdentityUnavailable();
QString logAccountIdentitySwitched();
QString logSignedOut();

// The debug log: session stages, routes and signaling.
QString logSessionReady();
QString logSdpNegotiated();
QString logRouteLocked(const QString& label);
QString logTraversalDiagnosis(const QString& text);
QString logPeerRpcReady(const QString& label);
QString logPeerKeyPinned(const QString& deviceIdPrefix);
QString logSignalingConnected();
QString logSignalingChanged(const QString& text);
QString logSignalingNoticeWhileReconnecting(const QString& message);
QString logHostSignalingReconnecting();
QString logServerNotice(const QString& text);
QString logForcedSignOut(const QString& why);
QString logDeviceListSynced(std::size_t total, std::ptrdiff_t online);

// The debug log: hosted and viewed sessions.
QString logHostStreamStarted(const QString& callerName, std::uint16_t fps, std::uint32_t kbps, bool isRelay);
QString logHostSessionEnded(const QString& reason);
QString logUnwantedSessionHungUp(const QString& hostName);
QString logSessionRestored(const QString& hostName);
QString logSessionConnected(const QString& hostName);
QString logSessionEnded(const QString& reason);
QString logSessionWobble(const QString& reason);

// The debug log: the dial and its reconnects.
QString logDialStarted(bool viewOnly, const QString& deviceName);
QString logHandshakeUnanswered();
QString logRelayRedial();
QString logDialTimedOut(const QString& hostName, bool answered);
QString logReconnectNow();
QString logReconnectAttempt(const QString& number);
QString logReconnectStale();
QString logReconnectHandshakeUnanswered(const QString& number);
QString logReconnectSlow(const QString& number);

// The debug log: network path changes.
QString networkChange(const QString& previousPrimary, const QString& primary, const QString& interfaces);
QString logNetworkBack(const QString& change);
QString logPrimaryInterfaceChanged(const QString& change);
QString logNetworkPathChanged(const QString& interfaces);
QString logMediaSurvivedSwitch();
QString logMediaLostInSwitch();

}  // namespace zv::app::bridge::texts
