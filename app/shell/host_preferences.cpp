#include "app/shell/host_preferences.hpp"

#include "app/shell/shell_texts.hpp"

namespace zv::app::shell {

HostPreferences::HostPreferences(HostPreferencesEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
  QSettings& s = *env_.settings;
  refreshLaunchAtLoginStatus();
  keepAwakePolicy_.set(keepAwakePolicyFromRaw(s.value(QLatin1String(kKeepAwakePolicyKey)).toString())
                           .value_or(KeepAwakePolicy::acPowerOnly));
  closeWindowAction_.set(closeWindowActionFromRaw(s.value(QLatin1String(kCloseWindowActionKey)).toString())
                             .value_or(CloseWindowAction::hideToMenuBar));
  receiveFilesPath_.set(loadedReceiveFolderPath(s.value(QLatin1String(kReceiveFilesPathKey)), env_.homePath));
  ensureDirectoryExists(receiveFilesPath_.get());
  defaultStreamPreset_.set(loadedStreamPreset(s.value(QLatin1String(kDefaultStreamPresetKey))));
  restrictFs_.set(storedBool(s.value(QLatin1String(kRestrictFsToReceiveDirKey)), false));
  allowRemoteTerminal_.set(isRemoteTerminalAllowed(s));
  autoPrivacyScreen_.set(storedBool(s.value(QLatin1String(kAutoPrivacyScreenKey)), false));
  autoLockOnDisconnect_.set(storedBool(s.value(QLatin1String(kAutoLockOnDisconnectKey)), false));
  if (env_.powerSource) {
    connect(env_.powerSource, &platform::PowerSource::changed, this, [this] { applyKeepAwakePolicy(); });
  }
  applyKeepAwakePolicy();
}

void HostPreferences::storeBool(const char* key, bool on) { env_.settings->setValue(QLatin1String(key), on); }

void HostPreferences::setKeepAwakePolicy(KeepAwakePolicy policy) {
  env_.settings->setValue(QLatin1String(kKeepAwakePolicyKey), rawValue(policy));
  keepAwakePolicy_.set(policy);
  applyKeepAwakePolicy();
}

void HostPreferences::setCloseWindowAction(CloseWindowAction action) {
  env_.settings->setValue(QLatin1String(kCloseWindowActionKey), rawValue(action));
  closeWindowAction_.set(action);
}

void HostPreferences::setReceiveFilesPath(const QString& path) {
  env_.settings->setValue(QLatin1String(kReceiveFilesPathKey), path);
  receiveFilesPath_.set(path);
  ensureDirectoryExists(path);
}

void HostPreferences::setDefaultStreamPreset(std::uint8_t preset) {
  env_.settings->setValue(QLatin1String(kDefaultStreamPresetKey), preset);
  defaultStreamPreset_.set(preset);
}

void HostPreferences::setRestrictFileTransferToReceiveFolder(bool on) {
  storeBool(kRestrictFsToReceiveDirKey, on);
  restrictFs_.set(on);
}

void HostPreferences::setAllowRemoteTerminal(bool on) {
  storeBool(kAllowRemoteTerminalKey, on);
  allowRemoteTerminal_.set(on);
}

void HostPreferences::setAutoPrivacyScreenOnConnect(bool on) {
  storeBool(kAutoPrivacyScreenKey, on);
  autoPrivacyScreen_.set(on);
}

void HostPreferences::setAutoLockScreenOnDisconnect(bool on) {
  storeBool(kAutoLockOnDisconnectKey, on);
  autoLockOnDisconnect_.set(on);
}

void HostPreferences::applyKeepAwakePolicy() {
  if (!env_.keepAwake) return;
  const std::optional<bool> mains = env_.powerSource ? env_.powerSource->onMainsPower() : std::nullopt;
  if (keepAwakeWanted(keepAwakePolicy_.get(), mains)) {
    // A refused hold is tried again at the next application of the policy.
    env_.keepAwake->acquire(texts::keepAwakeReason());
  } else {
    env_.keepAwake->release();
  }
}

void HostPreferences::setLaunchAtLogin(bool on) {
  if (!env_.loginItem) return;
  const auto changed = on ? env_.loginItem->registerItem() : env_.loginItem->unregisterItem();
  if (changed) {
    refreshLaunchAtLoginStatus();
    return;
  }
  launchAtLogin_.set(env_.loginItem->status() == platform::LoginItem::Status::enabled);
  launchAtLoginHint_.set(texts::loginItemFailed(changed.error()));
}

void HostPreferences::refreshLaunchAtLoginStatus() {
  using Status = platform::LoginItem::Status;
  const Status status = env_.loginItem ? env_.loginItem->status() : Status::notRegistered;
  launchAtLogin_.set(status == Status::enabled || status == Status::requiresApproval);
  launchAtLoginHint_.set(status == Status::requiresApproval ? std::optional(texts::loginItemNeedsApproval())
                                                            : std::nullopt);
}

void HostPreferences::openReceiveFolder() {
  ensureDirectoryExists(receiveFilesPath_.get());
  if (env_.openUrl) env_.openUrl(QUrl::fromLocalFile(receiveFilesPath_.get()));
}

std::optional<QString> HostPreferences::chooseReceiveFolder() {
  if (!env_.folderChooser) return std::nullopt;
  const auto picked = env_.folderChooser->chooseFolder(texts::chooseReceiveFolderTitle(), receiveFilesPath_.get());
  if (!picked || picked->isEmpty()) return std::nullopt;
  if (auto refusal = receiveFolderRefusal(*picked)) return refusal;
  setReceiveFilesPath(*picked);
  return std::nullopt;
}

}  // namespace zv::app::shell
