#pragma once
// The program's object graph, made once at start and kept until the process ends: the settings and the keychain,
// the client view's media objects, the core service with the account services and the file sheets' downloads,
// the host side on this display, the host preferences with their system layers, the client lock with the system
// check, the permission requests and the relaunch, the application delegate, the update manager, the main window
// with its model, the session screen's model with the dictation recorder, the settings window with its model, the
// tray menu, and the system events that make it check its connection again. It is the one place that names the Linux backends, and its
// destructor ends everything in an order in which nothing outlives what it uses.
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QSettings>
#include <QUrl>

#include "app/account/account_actions.hpp"
#include "app/account/account_services.hpp"
#include "app/bridge/core_service.hpp"
#include "app/client_lock/client_lock.hpp"
#include "app/client_lock/set_password_model.hpp"
#include "app/client_view/frame_slot.hpp"
#include "app/client_view/session_screen_model.hpp"
#include "app/host/host_service.hpp"
#include "app/platform/folder_chooser/folder_chooser.hpp"
#include "app/platform/keychain/keychain.hpp"
#include "app/platform/login_item/login_item.hpp"
#include "app/platform/permissions/permission_help.hpp"
#include "app/platform/permissions/permission_probe.hpp"
#include "app/platform/permissions/permission_requests.hpp"
#include "app/platform/screencast/portal_grants.hpp"
#include "app/platform/power/keep_awake.hpp"
#include "app/platform/power/power_source.hpp"
#include "app/platform/relaunch/relauncher.hpp"
#include "app/platform/session_events/session_events.hpp"
#include "app/platform/system_auth/system_authenticator.hpp"
#include "app/platform/url_scheme/url_relay.hpp"
#include "app/settings/settings_window_model.hpp"
#include "app/settings/update_source.hpp"
#include "app/shell/app_delegate.hpp"
#include "app/shell/host_preferences.hpp"
#include "app/shell/ui/tray_menu.hpp"
#include "app/update/update_manager.hpp"
#include "app/workbench/workbench_model.hpp"

namespace zv::app::workbench::ui {
class WorkbenchWindow;
}
namespace zv::app::settings::ui {
class SettingsWindow;
}

namespace zv::app::platform {
class DesktopOpener;
}
namespace zv::app::tools_sheets {
class RemoteFilesService;
class RemoteDownloads;
}

namespace zv::app::shell {

class WidgetMainWindow;

// The system layers, made for the desktop when not given (tests give doubles).
struct SystemLayers {
  std::unique_ptr<platform::Keychain> keychain;
  std::unique_ptr<platform::KeepAwake> keepAwake;
  std::unique_ptr<platform::PowerSource> powerSource;
  std::unique_ptr<platform::LoginItem> loginItem;
  std::unique_ptr<platform::SessionEvents> sessionEvents;
  std::unique_ptr<platform::PermissionProbe> permissions;
  std::unique_ptr<platform::PermissionHelp> permissionHelp;
  std::unique_ptr<platform::SystemAuthenticator> systemAuth;
  std::unique_ptr<platform::FolderChooser> folderChooser;
  std::unique_ptr<platform::Microphone> microphone;
};

// What differs between the program and a test of it; the program takes the defaults.
struct AppContainerOptions {
  // The settings file; empty: $XDG_CONFIG_HOME/zvremote/zvremote.ini.
  QString settingsPath;
  // Where this program lives, for the login item.
  QString programPath;
  SystemLayers system;
  // Serve this desktop as a host (needs an X display).
  bool serveHost = true;
  // Where updates come from and go; none: the program's own (the build's update host and release key, the
  // install tree of programPath, the user's folders).
  std::optional<update::UpdateEnvironment> updates;
};

class AppContainer : public QObject {
  Q_OBJECT

 public:
  // quit: ends the event loop (QCoreApplication::quit in the program).
  AppContainer(AppContainerOptions options, std::function<void()> quit);
  ~AppContainer() override;

  bridge::ZVCoreService& core() { return *core_; }
  HostPreferences& preferences() { return *preferences_; }
  AppDelegate& delegate() { return *delegate_; }
  // The one update manager: its state and offer for the settings window and the tray menu, which check, start
  // and cancel through it.
  update::ZVAppUpdateManager& updates() { return *updates_; }
  workbench::WorkbenchModel& workbench() { return *workbenchModel_; }
  workbench::ui::WorkbenchWindow& window() { return *window_; }
  client_lock::ClientLock& clientLock() { return *clientLock_; }
  TrayMenu& tray() { return *tray_; }
  settings::SettingsWindowModel& settingsModel() { return *settingsModel_; }
  settings::ui::SettingsWindow& settingsWindow() { return *settingsWindow_; }
  // Shows the main window; the addresses the program was started with go through the delegate, and so do those
  // that later starts hand over through relay (which must outlive the container). The silent update check
  // follows 2 s later.
  void start(const QList<QUrl>& openedUrls, platform::UrlRelay& relay);

 private:
  void handleSystemWake(platform::SessionEvents::Reason reason);
  // The menu's settings entry: the one settings window, shown or raised.
  void openSettings();
  bool openToolSheet(workbench::ToolSheet sheet, const bridge::RemoteDeviceModel& device);
  // Opens a folder or a page on the desktop; where nothing opens it, the main window says so, with the address.
  void openAddress(const QUrl& url);
  // Says once in the main window what a keychain that keeps nothing costs this run.
  void noticeKeychainTrouble();
  // The update offer as the workbench's header announces it.
  void mirrorKnownUpdate();

  std::unique_ptr<QSettings> settings_;
  std::unique_ptr<platform::DesktopOpener> opener_;
  SystemLayers system_;
  std::shared_ptr<client_view::FrameSlot> frames_;
  std::shared_ptr<bridge::AudioPlayer> audioPlayer_;
  std::unique_ptr<bridge::ZVCoreService> core_;
  // The desktop portal's grants (in the keychain), for the portal's route.
  std::shared_ptr<platform::PortalGrants> portalGrants_;
  std::unique_ptr<account::ZVAccountServices> accountServices_;
  std::unique_ptr<account::AccountActions> accountActions_;
  std::unique_ptr<host::HostService> host_;
  std::unique_ptr<tools_sheets::RemoteFilesService> remoteFiles_;
  std::unique_ptr<tools_sheets::RemoteDownloads> downloads_;
  // Whether the host's desktop has the privacy shield's covers (a Wayland desktop has none).
  bool privacyShieldAvailable_ = true;
  std::unique_ptr<HostPreferences> preferences_;
  std::unique_ptr<client_lock::ClientLock> clientLock_;
  std::unique_ptr<platform::PermissionRequests> permissionRequests_;
  std::unique_ptr<platform::Relauncher> relauncher_;
  std::unique_ptr<AppDelegate> delegate_;
  std::unique_ptr<update::ZVAppUpdateManager> updates_;
  std::unique_ptr<MenuBarUpdates> menuUpdates_;
  std::unique_ptr<TrayMenuModel> trayModel_;
  std::unique_ptr<TrayMenu> tray_;
  std::unique_ptr<client_lock::SetPasswordModel> setPassword_;
  support::Property<std::optional<workbench::KnownUpdate>> knownUpdate_;
  std::unique_ptr<workbench::WorkbenchModel> workbenchModel_;
  std::unique_ptr<voice::ZVQwenVoiceVault> voiceVault_;
  std::unique_ptr<voice::ZVVoiceRecorderController> voiceRecorder_;
  std::unique_ptr<client_view::SessionScreenModel> sessionModel_;
  std::unique_ptr<workbench::ui::WorkbenchWindow> window_;
  std::unique_ptr<settings::ManagerUpdateSource> settingsUpdates_;
  std::unique_ptr<client_lock::LockScreenModel> settingsLockScreen_;
  std::unique_ptr<settings::SettingsWindowModel> settingsModel_;
  std::unique_ptr<settings::ui::SettingsWindow> settingsWindow_;
  WidgetMainWindow* windowHost_ = nullptr;  // owned by the window
  bool urlHandlerInstalled_ = false;
  bool keychainNoticeShown_ = false;
};

// The settings file of the program: $XDG_CONFIG_HOME/zvremote/zvremote.ini.
QString defaultSettingsPath();

}  // namespace zv::app::shell
