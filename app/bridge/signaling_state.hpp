#pragma once
// The signaling link and this device's presence on it: whether the server is reached and how fast, the banner and
// the server's last error, the presence loop that keeps the socket (the account module starts it and records the
// details it registered with), and what the last network path was, which decides whether a change resets the
// link. Main thread.
#include <cstdint>
#include <optional>

#include <QString>

#include "app/bridge/service_records.hpp"
#include "app/bridge/service_texts.hpp"
#include "app/support/property.hpp"
#include "app/support/task.hpp"

namespace zv::app::bridge {

struct SignalingState {
  support::Property<bool> isSignalingConnected{false};
  support::Property<std::uint32_t> signalingRttMs{0};
  support::Property<QString> statusBanner{texts::statusNotConnected()};
  support::Property<std::optional<QString>> lastServerError;

  // The presence loop's task and the details it registered this device with (none before the first).
  support::TaskHandle presenceLoopTask;
  std::optional<SavedPresenceSpec> lastPresenceSpec;

  // The network environment text handed to the core, and the last path seen.
  QString currentNetworkEnv;
  QString lastNetworkPathSignature;
  QString lastPrimaryInterfaceSignature;
  bool lastNetworkPathSatisfied = true;
};

}  // namespace zv::app::bridge
