#include "app/workbench/device_page_rules.hpp"

#include <algorithm>

#include "app/account/device_record.hpp"
#include "app/bridge/time_texts.hpp"
#include "app/support/byte_count_text.hpp"
#include "app/workbench/device_page_texts.hpp"
#include "app/workbench/quick_tools.hpp"

namespace zv::app::workbench {

using bridge::RemoteDeviceModel;

namespace {

RemoteDeviceModel localEntry(const LocalEntryInputs& in) {
  RemoteDeviceModel d;
  d.device_id = in.deviceId;
  d.device_name = in.hostName.trimmed().isEmpty() ? QStringLiteral("MacBook Pro") : in.hostName;
  // This program runs on Linux: its own entry says so, as its presence does.
  d.platform = QStringLiteral("linux");
  d.role = QStringLiteral("both");
  d.os_version = in.hardware.osVersion;
  d.online = in.signalingConnected;
  d.busy = in.hostCallerPresent;
  d.screen_width = in.screenWidth;
  d.screen_height = in.screenHeight;
  d.max_fps = 60;
  d.last_seen_unix = in.nowUnix;
  d.app_version = in.appVersion;
  d.hardware_model = in.hardware.hardwareModel;
  d.hardware_identifier = in.hardware.hardwareIdentifier;
  d.chip_name = in.hardware.chipName;
  d.os_build = in.hardware.osBuild;
  return d;
}

bool blank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

}  // namespace

std::vector<RemoteDeviceModel> composeDeviceList(const std::vector<RemoteDeviceModel>& devices,
                                                 const LocalEntryInputs& local) {
  const bool listed = std::any_of(devices.begin(), devices.end(),
                                  [&](const RemoteDeviceModel& d) { return d.device_id == local.deviceId; });
  if (listed) return devices;
  std::vector<RemoteDeviceModel> out;
  out.reserve(devices.size() + 1);
  out.push_back(localEntry(local));
  out.insert(out.end(), devices.begin(), devices.end());
  return out;
}

DeviceGroups groupDevices(const std::vector<RemoteDeviceModel>& list) {
  DeviceGroups groups;
  for (const RemoteDeviceModel& d : list) (d.isDesktop() ? groups.computers : groups.mobiles).push_back(d);
  return groups;
}

DeviceCard deviceCard(const RemoteDeviceModel& device, const QString& localDeviceId, const QString& title,
                      const bridge::ZVDeviceHardwareInfo& hardware) {
  DeviceCard card;
  card.deviceId = device.device_id;
  card.platform = device.platform;
  card.title = title;
  card.isLocal = device.device_id == localDeviceId;
  card.isOnline = device.online;
  card.showsTools = !card.isLocal && card.isOnline && device.isControllableHost();
  card.tag = card.isLocal ? DeviceCard::Tag::local : card.isOnline ? DeviceCard::Tag::online : DeviceCard::Tag::offline;
  card.badgeOpacity = card.isOnline ? 1.0 : 0.45;
  RemoteDeviceModel described = device;
  if (card.isLocal) {
    // The own entry from the server may lack what this machine knows of itself.
    if (blank(described.hardware_model)) described.hardware_model = hardware.hardwareModel;
    if (blank(described.chip_name)) described.chip_name = hardware.chipName;
    if (described.os_version.trimmed().isEmpty()) described.os_version = hardware.osVersion;
  }
  card.caption = account::hardwareCardSubtitle(described);
  return card;
}

std::optional<QString> roundTripText(bool connected, std::uint32_t rttMs) {
  if (!connected || rttMs == 0) return std::nullopt;
  return QString::number(rttMs) + QStringLiteral(" ms");
}

std::optional<QString> unreadBadgeText(int unread) {
  if (unread < 1) return std::nullopt;
  return QString::number(unread);
}

QString updateMenuItemText(const std::optional<KnownUpdate>& update) {
  if (!update) return texts::checkForUpdates();
  const QString version = update->version.startsWith(QLatin1Char('v')) ? update->version : QStringLiteral("v") + update->version;
  return texts::updateNotice(version + QStringLiteral(" (") + update->build + QStringLiteral(")"));
}

bool showsLockItem(bool lockEnabled, bool hasPassword) { return lockEnabled && hasPassword; }

QString ownHostStatusText(const std::optional<QString>& caller, bool connected) {
  if (caller) return texts::controlledBy(*caller);
  return connected ? texts::ownHostStandby() : texts::ownHostReconnecting();
}

QString tipBannerText(const QString& email) { return texts::tipText(email); }

std::vector<TransferRow> transferRows(const std::vector<bridge::ZVTransferRecord>& records, const QDateTime& now) {
  std::vector<TransferRow> rows;
  for (std::size_t i = 0; i < records.size() && i < kShownTransfers; ++i) {
    const auto& r = records[i];
    rows.push_back({r.isUpload, r.fileName, bridge::ZVFastDateFormatter::notificationTimestamp(r.timestamp, now),
                    r.peerName + QStringLiteral(" · ") + support::fileByteCountText(r.sizeBytes)});
  }
  return rows;
}

std::vector<NotificationRow> notificationRows(const std::vector<bridge::ZVNotificationItem>& items,
                                              const QDateTime& now) {
  std::vector<NotificationRow> rows;
  for (std::size_t i = 0; i < items.size() && i < kShownNotifications; ++i) {
    const auto& n = items[i];
    rows.push_back({n.id, !n.isRead, n.title, bridge::ZVFastDateFormatter::notificationTimestamp(n.timestamp, now),
                    n.detail});
  }
  return rows;
}

QString accountName(const QString& displayName) {
  return displayName.isEmpty() ? texts::defaultAccountName() : displayName;
}

QString accountStatusText(bool connected) { return connected ? texts::statusOnline() : texts::statusReconnecting(); }

QString powerDialogTitle(const std::optional<std::pair<bridge::ZVQuickToolKind, QString>>& pending) {
  if (!pending) return texts::powerDialogDefaultTitle();
  return bridge::title(pending->first) + QStringLiteral(" · ") + pending->second;
}

QString powerConfirmationText(bridge::ZVQuickToolKind kind) { return confirmationPrompt(kind).value_or(QString()); }

QString powerConfirmButtonTitle(bridge::ZVQuickToolKind kind) { return texts::confirmPrefix() + bridge::title(kind); }

bool powerConfirmIsDestructive(bridge::ZVQuickToolKind kind) {
  return kind == bridge::ZVQuickToolKind::restart || kind == bridge::ZVQuickToolKind::shutdown;
}

QString powerFailureText(const bridge::ZVPeerRpcError& error) { return texts::powerFailed(error.errorDescription()); }

}  // namespace zv::app::workbench
