#pragma once
// This machine's application and host preferences, one object for the process: keep-awake policy (with the
// hold on idle sleep it takes, following the power source), what closing the main window does, launch at login,
// the received-files folder, the default stream preset, and the host's file, terminal, privacy-screen and
// screen-lock switches (the client lock keeps its own state, in app/client_lock). Loaded once at start; every
// change is stored at once, then its side effect runs. Main thread.
#include <functional>
#include <optional>

#include <QObject>
#include <QSettings>
#include <QUrl>

#include "app/platform/folder_chooser/folder_chooser.hpp"
#include "app/platform/login_item/login_item.hpp"
#include "app/platform/power/keep_awake.hpp"
#include "app/platform/power/power_source.hpp"
#include "app/shell/preference_values.hpp"
#include "app/support/property.hpp"

namespace zv::app::shell {

struct HostPreferencesEnvironment {
  QSettings* settings = nullptr;
  platform::KeepAwake* keepAwake = nullptr;
  platform::PowerSource* powerSource = nullptr;
  platform::LoginItem* loginItem = nullptr;
  QString homePath;
  // Where the user picks the received-files folder.
  platform::FolderChooser* folderChooser = nullptr;
  // Opens a folder in the file browser.
  std::function<bool(const QUrl&)> openUrl;
};

class HostPreferences : public QObject {
  Q_OBJECT

 public:
  explicit HostPreferences(HostPreferencesEnvironment environment, QObject* parent = nullptr);

  const support::Property<bool>& launchAtLogin() const { return launchAtLogin_; }
  const support::Property<std::optional<QString>>& launchAtLoginHint() const { return launchAtLoginHint_; }
  const support::Property<KeepAwakePolicy>& keepAwakePolicy() const { return keepAwakePolicy_; }
  const support::Property<CloseWindowAction>& closeWindowAction() const { return closeWindowAction_; }
  const support::Property<QString>& receiveFilesPath() const { return receiveFilesPath_; }
  const support::Property<std::uint8_t>& defaultStreamPreset() const { return defaultStreamPreset_; }
  const support::Property<bool>& restrictFileTransferToReceiveFolder() const { return restrictFs_; }
  const support::Property<bool>& allowRemoteTerminal() const { return allowRemoteTerminal_; }
  const support::Property<bool>& autoPrivacyScreenOnConnect() const { return autoPrivacyScreen_; }
  const support::Property<bool>& autoLockScreenOnDisconnect() const { return autoLockOnDisconnect_; }

  void setLaunchAtLogin(bool on);
  void setKeepAwakePolicy(KeepAwakePolicy policy);
  void setCloseWindowAction(CloseWindowAction action);
  void setReceiveFilesPath(const QString& path);
  void setDefaultStreamPreset(std::uint8_t preset);
  void setRestrictFileTransferToReceiveFolder(bool on);
  void setAllowRemoteTerminal(bool on);
  void setAutoPrivacyScreenOnConnect(bool on);
  void setAutoLockScreenOnDisconnect(bool on);

  // Takes or gives back the hold on idle sleep as the policy and the power source want.
  void applyKeepAwakePolicy();
  // Reads the login item's state into launchAtLogin and its hint (the settings window does when shown).
  void refreshLaunchAtLoginStatus();
  // Creates the received-files folder and opens it in the file browser.
  void openReceiveFolder();
  // Lets the user pick the received-files folder; cancelling changes nothing. A folder that is not a writable
  // folder of this user is refused: the answer is why, and nothing changes.
  std::optional<QString> chooseReceiveFolder();

 private:
  void storeBool(const char* key, bool on);

  HostPreferencesEnvironment env_;
  support::Property<bool> launchAtLogin_{false};
  support::Property<std::optional<QString>> launchAtLoginHint_;
  support::Property<KeepAwakePolicy> keepAwakePolicy_{KeepAwakePolicy::acPowerOnly};
  support::Property<CloseWindowAction> closeWindowAction_{CloseWindowAction::hideToMenuBar};
  support::Property<QString> receiveFilesPath_;
  support::Property<std::uint8_t> defaultStreamPreset_{1};
  support::Property<bool> restrictFs_{false};
  support::Property<bool> allowRemoteTerminal_{false};
  support::Property<bool> autoPrivacyScreen_{false};
  support::Property<bool> autoLockOnDisconnect_{false};
};

}  // namespace zv::app::shell
