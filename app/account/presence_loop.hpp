#pragma once
// The signaling socket and the presence it keeps while signed in: one task per service opens the socket to
// "/ws/device" with the token and the device id, tells the core when it is up, hands it every frame, pings it and
// drops it when it stays silent, and reconnects on a fixed schedule. An upgrade refused with 401 signs out.
//
// Main thread. The task holds the service weakly; it checks after every wait that it was neither cancelled nor
// outlived.
#include <chrono>
#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

#include "app/account/account_http.hpp"
#include "app/bridge/core_service.hpp"
#include "app/platform/websocket/web_socket_task.hpp"
#include "app/support/task.hpp"

namespace zv::app::account {

// The signaling base addresses of a server address: each base of authBaseURLCandidates with "https://" turned
// into "wss://", "http://" into "ws://", "wss://" and "ws://" kept, and "wss://" put before anything else.
QStringList signalingBaseList(const QString& serverAddress);

// The retry bookkeeping of one presence task over its list of bases: which base the next attempt uses, and how
// long to wait before it.
class PresenceRetry {
 public:
  explicit PresenceRetry(int baseCount) : baseCount_(baseCount) {}

  int attemptIndex() const { return attemptIndex_; }
  int failureCount() const { return failureCount_; }
  // The delay after an opening that failed (refused, closed or timed out).
  std::chrono::milliseconds openFailed() { return fail(std::chrono::milliseconds(350), std::chrono::milliseconds(1000)); }
  // The delay after an open socket that dropped before its first frame.
  std::chrono::milliseconds droppedBeforeFrame() { return fail(std::chrono::milliseconds(700), std::chrono::milliseconds(700)); }
  // The delay after an open socket that had delivered frames dropped: back to the base that just worked.
  std::chrono::milliseconds droppedAfterFrames();
  // Chooses the base of the attempt that follows a delay.
  void beforeAttempt();

 private:
  std::chrono::milliseconds fail(std::chrono::milliseconds first, std::chrono::milliseconds later);

  int baseCount_;
  int attemptIndex_ = 0;
  int preferredIndex_ = 0;
  int anchorIndex_ = 0;
  int failureCount_ = 0;
};

// What the presence task uses of the outside world; tests replace the socket.
struct PresenceEnvironment {
  // A new, unopened socket.
  std::function<std::shared_ptr<platform::WebSocketTask>()> makeSocket;
  // The client of the short request that tells a refused upgrade's 401 apart (the socket layer does not report
  // the status of a refused upgrade).
  AccountHttpClient http;

  // Real sockets over QtWebSockets, trusting what http trusts.
  static std::shared_ptr<const PresenceEnvironment> standard(AccountHttpClient http);
};

// Starts the presence task of service with its server address, token, device id and saved presence details as
// they are now; nothing (an empty handle) without a core, a token or saved details.
support::TaskHandle startPresenceLoop(bridge::ZVCoreService& service, std::shared_ptr<const PresenceEnvironment> env);

// The entry the device view calls when it is shown signed in without signaling: saves spec and starts presence
// again. Nothing without a core or a token.
void startPresence(bridge::ZVCoreService& service, const bridge::SavedPresenceSpec& spec);

}  // namespace zv::app::account
