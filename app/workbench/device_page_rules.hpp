#pragma once
// What the device page shows, as pure functions of the published state: the list (this machine's own entry in
// front when the server's list lacks it), the two groups, each card's state, the header's items, the own-host
// card's status, the popovers' rows and the power confirmation's texts. Any thread.
#include <cstdint>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>

#include "app/bridge/core_service.hpp"

namespace zv::app::workbench {

// What this machine's own entry is built from when the server's list lacks it.
struct LocalEntryInputs {
  QString deviceId;
  QString hostName;  // blank: "MacBook Pro"
  bridge::ZVDeviceHardwareInfo hardware;
  bool signalingConnected = false;
  bool hostCallerPresent = false;  // another device controls this machine
  std::uint16_t screenWidth = 1920;
  std::uint16_t screenHeight = 1080;
  QString appVersion;  // "1.2.3 (45)"
  std::int64_t nowUnix = 0;
};

// The server's list unchanged when it holds deviceId; otherwise the locally built entry in front of it.
std::vector<bridge::RemoteDeviceModel> composeDeviceList(const std::vector<bridge::RemoteDeviceModel>& devices,
                                                         const LocalEntryInputs& local);
// Computers: platform "macos", "windows" or "linux" after lower-casing (exact words); mobiles: all others. Both
// keep list order.
struct DeviceGroups {
  std::vector<bridge::RemoteDeviceModel> computers;
  std::vector<bridge::RemoteDeviceModel> mobiles;
};
DeviceGroups groupDevices(const std::vector<bridge::RemoteDeviceModel>& list);

// One card as it is drawn; the device record itself stays with the model for the card's actions.
struct DeviceCard {
  enum class Tag { local, offline, online };
  QString deviceId;
  QString platform;
  QString title;                   // the alias, else the device's name
  std::optional<QString> caption;  // the hardware and system line
  bool isLocal = false;
  bool isOnline = false;
  bool showsTools = false;  // connect, view-only, file transfer, terminal, power
  Tag tag = Tag::online;
  double badgeOpacity = 1.0;
  friend bool operator==(const DeviceCard&, const DeviceCard&) = default;
};
// hardware: this machine's, filling in what the own entry's record lacks in its caption.
DeviceCard deviceCard(const bridge::RemoteDeviceModel& device, const QString& localDeviceId, const QString& title,
                      const bridge::ZVDeviceHardwareInfo& hardware);

// The header bar.
// "<rtt> ms" while connected with a measured round trip, else none.
std::optional<QString> roundTripText(bool connected, std::uint32_t rttMs);
// The unread count, no cap; none below 1.
std::optional<QString> unreadBadgeText(int unread);
struct KnownUpdate {
  QString version;
  QString build;
  friend bool operator==(const KnownUpdate&, const KnownUpdate&) = default;
};
// "检查更新..." without an offer, else "发现新版本 v<version> (<build>) — 前往更新".
QString updateMenuItemText(const std::optional<KnownUpdate>& update);
// The lock item shows only when the lock is on and a password is set.
bool showsLockItem(bool lockEnabled, bool hasPassword);

// The own-host card: "正在被「<caller>」连接" while controlled (even by an empty name), "本机在线待命" while
// connected, else "正在重连...".
QString ownHostStatusText(const std::optional<QString>& caller, bool connected);
QString tipBannerText(const QString& email);

// The popovers.
inline constexpr std::size_t kShownTransfers = 8;
inline constexpr std::size_t kShownNotifications = 20;
struct TransferRow {
  bool isUpload = false;
  QString fileName;
  QString time;
  QString detail;  // "<peer> · <size>"
  friend bool operator==(const TransferRow&, const TransferRow&) = default;
};
std::vector<TransferRow> transferRows(const std::vector<bridge::ZVTransferRecord>& records, const QDateTime& now);
struct NotificationRow {
  QUuid id;
  bool unread = false;
  QString title;
  QString time;
  QString detail;
  friend bool operator==(const NotificationRow&, const NotificationRow&) = default;
};
std::vector<NotificationRow> notificationRows(const std::vector<bridge::ZVNotificationItem>& items,
                                              const QDateTime& now);
// The display name, else "ZVRemote 用户".
QString accountName(const QString& displayName);
QString accountStatusText(bool connected);

// The power confirmation.
// "远程电源操作" without a pending action, else "<kind's title> · <device's display title>".
QString powerDialogTitle(const std::optional<std::pair<bridge::ZVQuickToolKind, QString>>& pending);
// The question for a power kind; the empty text for any other kind.
QString powerConfirmationText(bridge::ZVQuickToolKind kind);
QString powerConfirmButtonTitle(bridge::ZVQuickToolKind kind);
bool powerConfirmIsDestructive(bridge::ZVQuickToolKind kind);
// "操作失败：<the error's text>".
QString powerFailureText(const bridge::ZVPeerRpcError& error);

}  // namespace zv::app::workbench
