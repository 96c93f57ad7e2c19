#pragma once
// The device page's model: the sidebar's one section, the header bar (link state, round trip, toast, popover
// flags, the main menu's items), the own-host card, the device list with its two groups of cards, the quick
// tools, the three popovers and the remote power flow. Everything is derived from the core service's published
// state by the pure functions of device_page_rules; each part is its own property, so that a change of the round
// trip or of one device reaches only what shows it. Main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QDateTime>
#include <QObject>

#include <QCoro/QCoroTask>

#include "app/bridge/core_service.hpp"
#include "app/client_lock/client_lock.hpp"
#include "app/support/property.hpp"
#include "app/support/task.hpp"
#include "app/workbench/device_page_rules.hpp"
#include "app/workbench/quick_tools.hpp"

namespace zv::app::workbench {

using PowerActionCall = std::function<QCoro::Task<bridge::PeerRpcResult<peer_rpc::RemotePowerResponse>>(
    QString deviceId, bridge::ZVQuickToolKind kind)>;

// What the page reaches besides the core service; a hook left empty does nothing unless said.
struct DevicePageEnvironment {
  // This machine's name and screen at the moment of a call (the window's describeDevice); empty: the description
  // of a machine with no name and no screen.
  std::function<bridge::SavedPresenceSpec()> describeDevice{};
  bridge::ZVDeviceHardwareInfo hardware{};
  QString appVersion{};  // "1.2.3 (45)"
  QString versionLabel{};  // "v1.2.3 (Build 45)"
  // The clock of the own entry's last-seen time and of the popovers' time texts; empty: the system's.
  std::function<QDateTime()> now{};
  // The header's lock item; without it the item never shows.
  client_lock::ClientLock* clientLock = nullptr;
  // The update offer the header announces; none: never.
  const support::Property<std::optional<KnownUpdate>>* knownUpdate = nullptr;
  std::function<void()> checkForUpdates{};
  std::function<void()> openSettings{};
  std::function<void()> openReceiveFolder{};
  // Presence again for this machine (the window's startLocalPresence).
  std::function<void()> startLocalPresence{};
  // Opens a remote-tool sheet and says whether the program has it; empty or false: the toast says the sheet is not
  // there yet.
  std::function<bool(ToolSheet, const bridge::RemoteDeviceModel&)> openToolSheet{};
  // The power call; empty: the core service's executeRemotePowerAction.
  PowerActionCall executePowerAction{};
};

struct OwnHostCardState {
  QString name;
  bool online = false;
  QString statusText;
  bool controlled = false;  // another device controls this machine now: the card offers to cut it off
  friend bool operator==(const OwnHostCardState&, const OwnHostCardState&) = default;
};

struct PendingPowerAction {
  bridge::RemoteDeviceModel device;
  bridge::ZVQuickToolKind action = bridge::ZVQuickToolKind::lockScreen;
  friend bool operator==(const PendingPowerAction&, const PendingPowerAction&) = default;
};

class DevicePageModel : public QObject {
  Q_OBJECT

 public:
  static constexpr std::uint16_t kConnectFps = 60;

  // qualityPreset: the window's preset for the next session, read when a card connects.
  DevicePageModel(bridge::ZVCoreService& core, const support::Property<std::uint8_t>& qualityPreset,
                  DevicePageEnvironment environment, QObject* parent = nullptr);
  ~DevicePageModel() override;

  bridge::ZVCoreService& core() { return core_; }

  // --- device list ---
  const support::Property<std::vector<DeviceCard>>& computers() const { return computers_; }
  const support::Property<std::vector<DeviceCard>>& mobiles() const { return mobiles_; }
  // The record a card was drawn from; none when the device has left the list.
  std::optional<bridge::RemoteDeviceModel> device(const QString& deviceId) const;
  support::Property<bool> computersExpanded{true};
  support::Property<bool> mobilesExpanded{true};
  support::Property<bool> showAddDeviceTipBanner{true};
  const support::Property<QString>& tipText() const { return tipText_; }
  const support::Property<std::optional<QString>>& serverError() const { return core_.signaling.lastServerError; }
  void dismissAddDeviceTip() { showAddDeviceTipBanner.set(false); }
  void closeServerError() { core_.signaling.lastServerError.set(std::nullopt); }

  // --- own-host card ---
  const support::Property<OwnHostCardState>& ownHost() const { return ownHost_; }
  const support::Property<bool>& allowHostControl() const { return core_.preferences.allowHostControl(); }
  void setAllowHostControl(bool allowed) { core_.setAllowHostControl(allowed); }
  void openReceiveFolder();
  // Ends the session another device holds on this machine, as the tray's entry does.
  void stopHostedSession() { core_.stopHostSession(QStringLiteral("manual_stop")); }

  // --- header bar ---
  const support::Property<bool>& connected() const { return core_.signaling.isSignalingConnected; }
  const support::Property<std::optional<QString>>& roundTrip() const { return roundTrip_; }
  const support::Property<std::optional<QString>>& unreadBadge() const { return unreadBadge_; }
  const support::Property<QString>& updateItemText() const { return updateItem_; }
  const support::Property<bool>& hasUpdate() const { return hasUpdate_; }
  const support::Property<bool>& showsLockItem() const { return lockItem_; }
  // The last power result, or a note that a sheet is not there yet; nothing clears it.
  const support::Property<std::optional<QString>>& toastMessage() const { return toast_; }
  support::Property<bool> showTransferPopover{false};
  support::Property<bool> showNotificationPopover{false};
  support::Property<bool> showAccountPopover{false};
  void openSettings();
  // "检查更新..." opens the settings, then checks; the update notice only opens the settings.
  void chooseUpdateItem();
  void lockClientNow();
  void refreshDevicesAndPreviews();
  void logout() { core_.logout(); }

  // --- popovers ---
  const support::Property<std::vector<TransferRow>>& transfers() const { return transfers_; }
  const support::Property<std::vector<NotificationRow>>& notifications() const { return notifications_; }
  const support::Property<bool>& hasUnread() const { return hasUnread_; }
  QString accountName() const;
  QString accountEmail() const { return core_.preferences.email.get(); }
  QString accountStatus() const { return accountStatusText(core_.signaling.isSignalingConnected.get()); }
  QString versionLabel() const { return env_.versionLabel; }
  void openReceiveFolderFromPopover();
  void markAllNotificationsRead() { core_.inbox.markAllNotificationsRead(); }
  void clearNotifications() { core_.inbox.clearNotifications(); }
  // Closes the account popover, then opens the settings from the event loop.
  void openPreferencesFromPopover();
  void signOutFromPopover();

  // --- cards and quick tools ---
  void connect(const QString& deviceId, bool viewOnly);
  void openTool(ToolSheet sheet, const QString& deviceId);
  void requestPowerAction(bridge::ZVQuickToolKind kind, const QString& deviceId);
  const support::Property<std::optional<PendingPowerAction>>& pendingPowerAction() const { return pending_; }
  QString powerDialogTitle() const;
  // Closes the dialog, then sends the pending action; its answer becomes the toast unless a later action was
  // confirmed meanwhile.
  void confirmPendingPowerAction();
  void cancelPendingPowerAction() { pending_.set(std::nullopt); }

 private:
  QDateTime now() const { return env_.now ? env_.now() : QDateTime::currentDateTime(); }
  void recomputeDevices();
  void recomputeHeader();
  void recomputeOwnHost();
  void recomputePopovers();
  static QCoro::Task<> runPowerAction(support::TaskGuard<DevicePageModel> self, PendingPowerAction action,
                                      std::uint64_t generation);

  bridge::ZVCoreService& core_;
  const support::Property<std::uint8_t>& qualityPreset_;
  DevicePageEnvironment env_;
  std::map<QString, bridge::RemoteDeviceModel> shownDevices_;
  std::unordered_map<QString, DeviceCard> shownCards_;  // the card last made for each shown device
  support::Property<std::vector<DeviceCard>> computers_;
  support::Property<std::vector<DeviceCard>> mobiles_;
  support::Property<QString> tipText_;
  support::Property<OwnHostCardState> ownHost_;
  support::Property<std::optional<QString>> roundTrip_;
  support::Property<std::optional<QString>> unreadBadge_;
  support::Property<QString> updateItem_;
  support::Property<bool> hasUpdate_{false};
  support::Property<bool> lockItem_{false};
  support::Property<std::optional<QString>> toast_;
  support::Property<std::vector<TransferRow>> transfers_;
  support::Property<std::vector<NotificationRow>> notifications_;
  support::Property<bool> hasUnread_{false};
  support::Property<std::optional<PendingPowerAction>> pending_;
  std::uint64_t powerGeneration_ = 0;
  support::TaskSet tasks_;
};

}  // namespace zv::app::workbench
