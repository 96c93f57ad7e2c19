#include "app/workbench/device_page_model.hpp"

#include <QTimer>

#include "app/workbench/device_description.hpp"

namespace zv::app::workbench {

DevicePageModel::DevicePageModel(bridge::ZVCoreService& core, const support::Property<std::uint8_t>& qualityPreset,
                                 DevicePageEnvironment environment, QObject* parent)
    : QObject(parent), core_(core), qualityPreset_(qualityPreset), env_(std::move(environment)) {
  if (!env_.executePowerAction) {
    env_.executePowerAction = [&core](QString deviceId, bridge::ZVQuickToolKind kind) {
      return core.executeRemotePowerAction(std::move(deviceId), kind);
    };
  }
  if (!env_.describeDevice) {
    env_.describeDevice = [] { return describeDevice(QString(), QString(), std::nullopt); };
  }
  const auto devices = [this](const auto&) { recomputeDevices(); };
  core_.directory.devices.observe(this, devices);
  core_.directory.deviceAliases().observe(this, devices);
  core_.signaling.isSignalingConnected.observe(this, devices);
  core_.hostSession.activeHostCaller.observe(this, devices);
  // The identity in use changes with the account.
  core_.jwtToken().observe(this, devices);

  const auto header = [this](const auto&) { recomputeHeader(); };
  core_.signaling.isSignalingConnected.observe(this, header);
  core_.signaling.signalingRttMs.observe(this, header);
  core_.inbox.notifications.observe(this, header);
  if (env_.knownUpdate) env_.knownUpdate->observe(this, header);
  if (env_.clientLock) {
    env_.clientLock->clientLockEnabled().observe(this, header);
    env_.clientLock->hasPassword().observe(this, header);
  }

  const auto ownHost = [this](const auto&) { recomputeOwnHost(); };
  core_.signaling.isSignalingConnected.observe(this, ownHost);
  core_.hostSession.activeHostCaller.observe(this, ownHost);

  const auto popovers = [this](const auto&) { recomputePopovers(); };
  core_.inbox.notifications.observe(this, popovers);
  core_.inbox.transferRecords.observe(this, popovers);
  // The time texts are "today" and "yesterday" as of the opening.
  showTransferPopover.observe(this, popovers);
  showNotificationPopover.observe(this, popovers);

  core_.preferences.email.observe(this, [this](const QString& email) { tipText_.set(tipBannerText(email)); });
  tipText_.set(tipBannerText(core_.preferences.email.get()));
  recomputeDevices();
  recomputeHeader();
  recomputeOwnHost();
  recomputePopovers();
}

DevicePageModel::~DevicePageModel() = default;

void DevicePageModel::recomputeDevices() {
  const bridge::SavedPresenceSpec spec = env_.describeDevice();
  const LocalEntryInputs local{.deviceId = core_.localDeviceUUID(),
                               .hostName = spec.deviceName,
                               .hardware = env_.hardware,
                               .signalingConnected = core_.signaling.isSignalingConnected.get(),
                               .hostCallerPresent = core_.hostSession.activeHostCaller.get().has_value(),
                               .screenWidth = spec.screenWidth,
                               .screenHeight = spec.screenHeight,
                               .appVersion = env_.appVersion,
                               .nowUnix = now().toSecsSinceEpoch()};
  const auto list = composeDeviceList(core_.directory.devices.get(), local);
  const DeviceGroups groups = groupDevices(list);
  std::map<QString, bridge::RemoteDeviceModel> before;
  before.swap(shownDevices_);
  for (const auto& d : list) shownDevices_.emplace(d.device_id, d);
  // A device whose record, title and place are as they were keeps its card: one device's change in a long list
  // formats one card.
  std::unordered_map<QString, DeviceCard> made;
  const auto cards = [&](const std::vector<bridge::RemoteDeviceModel>& group) {
    std::vector<DeviceCard> out;
    out.reserve(group.size());
    for (const auto& d : group) {
      QString title = core_.displayTitle(d);
      const auto was = before.find(d.device_id);
      const auto kept = shownCards_.find(d.device_id);
      if (was != before.end() && was->second == d && kept != shownCards_.end() && kept->second.title == title &&
          kept->second.isLocal == (d.device_id == local.deviceId)) {
        out.push_back(kept->second);
      } else {
        out.push_back(deviceCard(d, local.deviceId, std::move(title), env_.hardware));
      }
      made.emplace(d.device_id, out.back());
    }
    return out;
  };
  computers_.set(cards(groups.computers));
  mobiles_.set(cards(groups.mobiles));
  shownCards_.swap(made);
}

void DevicePageModel::recomputeHeader() {
  roundTrip_.set(roundTripText(core_.signaling.isSignalingConnected.get(), core_.signaling.signalingRttMs.get()));
  unreadBadge_.set(unreadBadgeText(core_.inbox.unreadNotificationCount()));
  const std::optional<KnownUpdate> update = env_.knownUpdate ? env_.knownUpdate->get() : std::nullopt;
  updateItem_.set(updateMenuItemText(update));
  hasUpdate_.set(update.has_value());
  lockItem_.set(env_.clientLock &&
                workbench::showsLockItem(env_.clientLock->clientLockEnabled().get(), env_.clientLock->hasPassword().get()));
}

void DevicePageModel::recomputeOwnHost() {
  ownHost_.set({env_.describeDevice().deviceName, core_.signaling.isSignalingConnected.get(),
                ownHostStatusText(core_.hostSession.activeHostCaller.get(), core_.signaling.isSignalingConnected.get()),
                core_.hostSession.activeHostCaller.get().has_value()});
}

void DevicePageModel::recomputePopovers() {
  const QDateTime at = now();
  transfers_.set(transferRows(core_.inbox.transferRecords.get(), at));
  notifications_.set(notificationRows(core_.inbox.notifications.get(), at));
  hasUnread_.set(core_.inbox.unreadNotificationCount() > 0);
}

std::optional<bridge::RemoteDeviceModel> DevicePageModel::device(const QString& deviceId) const {
  const auto it = shownDevices_.find(deviceId);
  if (it == shownDevices_.end()) return std::nullopt;
  return it->second;
}

void DevicePageModel::openReceiveFolder() {
  if (env_.openReceiveFolder) env_.openReceiveFolder();
}

void DevicePageModel::openSettings() {
  if (env_.openSettings) env_.openSettings();
}

void DevicePageModel::chooseUpdateItem() {
  openSettings();
  if (!hasUpdate_.get() && env_.checkForUpdates) env_.checkForUpdates();
}

void DevicePageModel::lockClientNow() {
  if (env_.clientLock && lockItem_.get()) env_.clientLock->lockNow();
}

void DevicePageModel::refreshDevicesAndPreviews() {
  if (env_.startLocalPresence) env_.startLocalPresence();
  core_.refreshOnlineHostSnapshots(false);
}

QString DevicePageModel::accountName() const { return workbench::accountName(core_.preferences.displayName.get()); }

void DevicePageModel::openReceiveFolderFromPopover() {
  showTransferPopover.set(false);
  openReceiveFolder();
}

void DevicePageModel::openPreferencesFromPopover() {
  showAccountPopover.set(false);
  // After the popover has closed.
  QTimer::singleShot(0, this, [this] { openSettings(); });
}

void DevicePageModel::signOutFromPopover() {
  showAccountPopover.set(false);
  core_.logout();
}

void DevicePageModel::connect(const QString& deviceId, bool viewOnly) {
  if (const auto d = device(deviceId)) core_.connectToDevice(*d, qualityPreset_.get(), kConnectFps, viewOnly);
}

void DevicePageModel::openTool(ToolSheet sheet, const QString& deviceId) {
  const auto d = device(deviceId);
  if (!d) return;
  if (!env_.openToolSheet || !env_.openToolSheet(sheet, *d)) toast_.set(toolSheetMissingNotice(sheet));
}

void DevicePageModel::requestPowerAction(bridge::ZVQuickToolKind kind, const QString& deviceId) {
  if (const auto d = device(deviceId)) pending_.set(PendingPowerAction{*d, kind});
}

QString DevicePageModel::powerDialogTitle() const {
  const auto& p = pending_.get();
  if (!p) return workbench::powerDialogTitle(std::nullopt);
  return workbench::powerDialogTitle(std::pair{p->action, core_.displayTitle(p->device)});
}

void DevicePageModel::confirmPendingPowerAction() {
  const std::optional<PendingPowerAction> action = pending_.get();
  pending_.set(std::nullopt);
  if (!action) return;
  tasks_.spawn(this, &DevicePageModel::runPowerAction, *action, ++powerGeneration_);
}

QCoro::Task<> DevicePageModel::runPowerAction(support::TaskGuard<DevicePageModel> self, PendingPowerAction action,
                                              std::uint64_t generation) {
  const PowerActionCall call = self->env_.executePowerAction;
  const auto result = co_await call(action.device.device_id, action.action);
  if (!self) co_return;
  // A late answer to an earlier request never covers the result of the one confirmed after it.
  if (generation != self->powerGeneration_) co_return;
  self->toast_.set(result ? result->message : powerFailureText(result.error()));
}

}  // namespace zv::app::workbench
