// The service's shared state helpers: snapshot refreshes, the revival and forced reset of signaling, and sign-out.
#include "app/bridge/c_text.hpp"
#include "app/bridge/core_service.hpp"
#include "app/bridge/server_address.hpp"
#include "app/bridge/service_texts.hpp"
#include "core/node/include/zvcore.h"

namespace zv::app::bridge {
namespace {

using Level = ZVDebugLogEntry::Level;

std::shared_ptr<platform::WebSocketTask> takeSocket(std::mutex& lock, std::shared_ptr<platform::WebSocketTask>& slot) {
  std::lock_guard guard(lock);
  return std::exchange(slot, nullptr);
}

}  // namespace

void ZVCoreService::refreshOnlineHostSnapshots(bool force) {
  for (const auto& d : directory.devices.get()) {
    if (!d.online || d.role.toLower() == u"client" || d.device_id == localDeviceUUID_) continue;
    struct Refresh {
      QCoro::Task<> operator()(support::TaskGuard<ZVCoreService> self, QString id, bool force) const {
        co_await self->refreshSnapshot(id, force);
      }
    };
    tasks_.spawn(this, Refresh{}, d.device_id, force);
  }
}

void ZVCoreService::ensureSignalingAlive() {
  if (jwtToken_.get().isEmpty()) return;
  ZvNodeHandle h = handle();
  if (signaling.isSignalingConnected.get() && !signaling.presenceLoopTask.isFinished()) {
    // A healthy connection is only probed.
    scheduleSignalingProbe(std::chrono::milliseconds(1800));
    if (h) zv_node_ping_signaling(h);
    return;
  }
  if (signaling.lastPresenceSpec && h) restartPresence();
}

void ZVCoreService::restartPresence() {
  if (!accountServices_) return;
  applyNetworkEnvironment(signaling.currentNetworkEnv);
  signaling.presenceLoopTask.cancel();
  if (auto lingering = takeSocket(wsLock_, activeWsTask_)) lingering->cancel(1001);
  signaling.presenceLoopTask = accountServices_->startPresenceLoop(*this);
}

void ZVCoreService::forceResetSignalingForNetworkSwitch(const QString& reason) {
  if (jwtToken_.get().isEmpty()) return;
  support::cancelAndClear(signaling.presenceLoopTask);
  if (auto socket = takeSocket(wsLock_, activeWsTask_)) socket->cancel(1006);
  signaling.isSignalingConnected.set(false);
  ZvNodeHandle h = handle();
  if (h) zv_node_external_ws_disconnected(h, CText(reason));
  if (signaling.lastPresenceSpec && h && !jwtToken_.get().isEmpty()) restartPresence();
}

void ZVCoreService::logout() {
  const QString token = jwtToken_.get().trimmed();
  if (!token.isEmpty() && accountServices_) {
    accountServices_->postLogout(*this, authBaseURLCandidates(preferences.serverURL.get()), token, localDeviceUUID_);
  }
  support::cancelAndClear(signaling.presenceLoopTask);
  setJwtToken(QString());
  applyDeviceIdentity(hardwareDeviceUUID_, false);
  if (auto socket = takeSocket(wsLock_, activeWsTask_)) socket->cancel(1000);
  if (ZvNodeHandle h = handle()) zv_node_external_ws_disconnected(h, "logout");
  disconnectClient();
  directory.devices.set({});
  signaling.isSignalingConnected.set(false);
  signaling.statusBanner.set(texts::statusSignedOut());
  inbox.appendLog(Level::info, texts::logSignedOut());
}

void ZVCoreService::scheduleSignalingProbe(std::chrono::milliseconds timeout) {
  const auto socket = activeWsTask();
  if (!socket) return;
  tasks_.spawn(this, &ZVCoreService::runSignalingProbe, std::weak_ptr<platform::WebSocketTask>(socket), timeout);
}

QCoro::Task<> ZVCoreService::runSignalingProbe(support::TaskGuard<ZVCoreService> self,
                                               std::weak_ptr<platform::WebSocketTask> socket,
                                               std::chrono::milliseconds timeout) {
  // The pong wins the race against the time-out when it arrives first. The socket is held only weakly.
  auto answered = std::make_shared<bool>(false);
  QMetaObject::Connection connection;
  {
    const auto task = socket.lock();
    if (!task) co_return;
    connection = QObject::connect(task.get(), &platform::WebSocketTask::pong, [answered] { *answered = true; });
    task->ping();
  }
  constexpr auto kPoll = std::chrono::milliseconds(50);
  for (auto waited = std::chrono::milliseconds(0); !*answered && waited < timeout; waited += kPoll) {
    co_await self.sleep(kPoll);
    if (!self) break;
  }
  QObject::disconnect(connection);
  if (!self || *answered) co_return;
  if (auto still = socket.lock()) self->cancelActiveWebSocket(still);
}

}  // namespace zv::app::bridge
