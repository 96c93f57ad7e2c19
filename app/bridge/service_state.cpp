// The service's shared state helpers: the debug log and notifications, device titles, snapshot refreshes, the
// revival and forced reset of signaling, and sign-out.
#include "app/bridge/c_text.hpp"
#include "app/bridge/core_service.hpp"
#include "app/bridge/server_address.hpp"

namespace zv::app::bridge {
namespace {

using Level = ZVDebugLogEntry::Level;
constexpr std::size_t kMaxLogEntries = 500;
constexpr std::size_t kMaxNotifications = 50;

std::shared_ptr<platform::WebSocketTask> takeSocket(std::mutex& lock, std::shared_ptr<platform::WebSocketTask>& slot) {
  std::lock_guard guard(lock);
  return std::exchange(slot, nullptr);
}

}  // namespace

QString levelLabel(ZVDebugLogEntry::Level level) {
  switch (level) {
    case Level::info:
      return QStringLiteral("INFO");
    case Level::network:
      return QStringLiteral("NET");
    case Level::media:
      return QStringLiteral("MEDIA");
    case Level::rpc:
      return QStringLiteral("RPC");
    case Level::warn:
      return QStringLiteral("WARN");
    case Level::error:
      return QStringLiteral("ERR");
  }
  return {};
}

void ZVCoreService::appendLog(Level level, const QString& message) {
  debugLogs.update([&](std::vector<ZVDebugLogEntry>& logs) {
    logs.push_back({QUuid::createUuid(), QDateTime::currentDateTime(), level, message});
    if (logs.size() > kMaxLogEntries) logs.erase(logs.begin(), logs.end() - kMaxLogEntries);
  });
}

void ZVCoreService::clearLogs() { debugLogs.set({}); }

void ZVCoreService::pushNotification(const QString& title, const QString& detail) {
  notifications.update([&](std::vector<ZVNotificationItem>& items) {
    items.insert(items.begin(), {QUuid::createUuid(), QDateTime::currentDateTime(), title, detail, false});
    if (items.size() > kMaxNotifications) items.resize(kMaxNotifications);
  });
}

void ZVCoreService::markNotificationRead(const QUuid& id) {
  const auto& items = notifications.get();
  if (std::none_of(items.begin(), items.end(), [&](const auto& n) { return n.id == id; })) return;
  notifications.update([&](std::vector<ZVNotificationItem>& list) {
    std::find_if(list.begin(), list.end(), [&](const auto& n) { return n.id == id; })->isRead = true;
  });
}

void ZVCoreService::markAllNotificationsRead() {
  notifications.update([](std::vector<ZVNotificationItem>& list) {
    for (auto& n : list) n.isRead = true;
  });
}

void ZVCoreService::clearNotifications() { notifications.set({}); }

int ZVCoreService::unreadNotificationCount() const {
  const auto& items = notifications.get();
  return static_cast<int>(std::count_if(items.begin(), items.end(), [](const auto& n) { return !n.isRead; }));
}

QString ZVCoreService::displayTitle(const RemoteDeviceModel& device) const {
  const auto& aliases = deviceAliases_.get();
  if (const auto it = aliases.find(device.device_id); it != aliases.end() && !it->second.trimmed().isEmpty()) {
    return it->second;
  }
  return device.device_name;
}

void ZVCoreService::refreshOnlineHostSnapshots(bool force) {
  for (const auto& d : devices.get()) {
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
  if (isSignalingConnected.get() && !presenceLoopTask.isFinished()) {
    // A healthy connection is only probed.
    scheduleSignalingProbe(std::chrono::milliseconds(1800));
    if (h) zv_node_ping_signaling(h);
    return;
  }
  if (lastPresenceSpec && h) restartPresence();
}

void ZVCoreService::restartPresence() {
  if (!accountServices_) return;
  applyNetworkEnvironment(currentNetworkEnv);
  presenceLoopTask.cancel();
  if (auto lingering = takeSocket(wsLock_, activeWsTask_)) lingering->cancel(1001);
  presenceLoopTask = accountServices_->startPresenceLoop(*this);
}

void ZVCoreService::forceResetSignalingForNetworkSwitch(const QString& reason) {
  if (jwtToken_.get().isEmpty()) return;
  support::cancelAndClear(presenceLoopTask);
  if (auto socket = takeSocket(wsLock_, activeWsTask_)) socket->cancel(1006);
  isSignalingConnected.set(false);
  ZvNodeHandle h = handle();
  if (h) zv_node_external_ws_disconnected(h, CText(reason));
  if (lastPresenceSpec && h && !jwtToken_.get().isEmpty()) restartPresence();
}

void ZVCoreService::logout() {
  const QString token = jwtToken_.get().trimmed();
  if (!token.isEmpty() && accountServices_) {
    accountServices_->postLogout(*this, authBaseURLCandidates(serverURL.get()), token, localDeviceUUID_);
  }
  support::cancelAndClear(presenceLoopTask);
  setJwtToken(QString());
  applyDeviceIdentity(hardwareDeviceUUID_, false);
  if (auto socket = takeSocket(wsLock_, activeWsTask_)) socket->cancel(1000);
  if (ZvNodeHandle h = handle()) zv_node_external_ws_disconnected(h, "logout");
  disconnectClient();
  devices.set({});
  isSignalingConnected.set(false);
  statusBanner.set(QStringLiteral("已退出登录"));
  appendLog(Level::info, QStringLiteral("已退出当前账号"));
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
