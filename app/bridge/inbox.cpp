#include "app/bridge/inbox.hpp"

#include <algorithm>

namespace zv::app::bridge {

using Level = ZVDebugLogEntry::Level;

void Inbox::appendLog(Level level, const QString& message) {
  debugLogs.update([&](std::vector<ZVDebugLogEntry>& logs) {
    logs.push_back({QUuid::createUuid(), QDateTime::currentDateTime(), level, message});
    if (logs.size() > kMaxLogEntries) logs.erase(logs.begin(), logs.end() - kMaxLogEntries);
  });
}

void Inbox::clearLogs() { debugLogs.set({}); }

void Inbox::pushNotification(const QString& title, const QString& detail) {
  notifications.update([&](std::vector<ZVNotificationItem>& items) {
    items.insert(items.begin(), {QUuid::createUuid(), QDateTime::currentDateTime(), title, detail, false});
    if (items.size() > kMaxNotifications) items.resize(kMaxNotifications);
  });
}

void Inbox::markNotificationRead(const QUuid& id) {
  const auto& items = notifications.get();
  if (std::none_of(items.begin(), items.end(), [&](const auto& n) { return n.id == id; })) return;
  notifications.update([&](std::vector<ZVNotificationItem>& list) {
    std::find_if(list.begin(), list.end(), [&](const auto& n) { return n.id == id; })->isRead = true;
  });
}

void Inbox::markAllNotificationsRead() {
  notifications.update([](std::vector<ZVNotificationItem>& list) {
    for (auto& n : list) n.isRead = true;
  });
}

void Inbox::clearNotifications() { notifications.set({}); }

int Inbox::unreadNotificationCount() const {
  const auto& items = notifications.get();
  return static_cast<int>(std::count_if(items.begin(), items.end(), [](const auto& n) { return !n.isRead; }));
}

}  // namespace zv::app::bridge
