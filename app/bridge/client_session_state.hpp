#pragma once
// The client side's session as the views see it: the dial and the session under way, buffering and recovery
// while it reconnects, the host's telemetry, its cursor lock and screen lock, and the flags
// the dial and reconnect loops keep between their steps. Main thread; the service writes it, views read it.
#include <cstdint>
#include <optional>

#include <QString>

#include "app/bridge/service_records.hpp"
#include "app/peer_rpc/peer_rpc_records.hpp"
#include "app/support/property.hpp"

namespace zv::app::bridge {

struct ClientSessionState {
  support::Property<std::optional<QString>> activeClientSessionId;
  support::Property<bool> isRemoteDesktopPresented{false};
  support::Property<bool> isSessionBuffering{false};
  support::Property<bool> sessionRecoveryFailed{false};
  support::Property<bool> isConnectingRemote{false};
  support::Property<bool> remoteCursorLocked{false};
  support::Property<bool> isRemoteScreenLocked{false};
  support::Property<QString> sessionBufferingText;
  support::Property<QString> activeClientHostId;
  support::Property<QString> activeClientHostName;
  support::Property<QString> activeRouteLabel;
  support::Property<ClientTelemetry> telemetry;
  support::Property<std::optional<peer_rpc::RemoteLiveActivityUpdatePayload>> latestLiveActivityEvent;
  support::Property<std::optional<peer_rpc::RemoteWindowStateResponse>> latestRemoteWindowState;
  // The automatic disconnect of a session left in the background: kept, restored and shown; nothing here starts
  // it.
  support::Property<std::optional<QString>> autoDisconnectNotice;
  support::Property<std::optional<QString>> lastAutoDisconnectedHostId;
  support::Property<std::optional<QString>> lastAutoDisconnectedHostName;
  support::Property<int> lastAutoDisconnectedMinutes{0};

  // What the dial and the reconnect loops remember between their steps.
  bool isPerformingSeamlessReconnect = false;
  std::uint8_t activeSessionPreset = 1;
  std::uint16_t activeSessionFPS = 60;
  bool dialReceivedSessionReady = false;
  bool dialCanAutoRetryOffline = false;
  bool dialSawTransientOffline = false;
};

}  // namespace zv::app::bridge
