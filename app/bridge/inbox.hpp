#pragma once
// What the service has to tell the user: the debug log (the last 500 lines), the notifications (the newest 50
// first) and the records of finished file transfers (newest first). Main thread.
#include <vector>

#include <QString>
#include <QUuid>

#include "app/bridge/service_records.hpp"
#include "app/support/property.hpp"

namespace zv::app::bridge {

class Inbox {
 public:
  static constexpr std::size_t kMaxLogEntries = 500;
  static constexpr std::size_t kMaxNotifications = 50;

  support::Property<std::vector<ZVDebugLogEntry>> debugLogs;
  support::Property<std::vector<ZVNotificationItem>> notifications;
  support::Property<std::vector<ZVTransferRecord>> transferRecords;

  void appendLog(ZVDebugLogEntry::Level level, const QString& message);
  void clearLogs();
  void pushNotification(const QString& title, const QString& detail);
  void markNotificationRead(const QUuid& id);
  void markAllNotificationsRead();
  void clearNotifications();
  int unreadNotificationCount() const;
};

}  // namespace zv::app::bridge
