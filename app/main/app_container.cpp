#include "app/main/app_container.hpp"

#include <chrono>

#include <QApplication>
#include <QDir>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QStandardPaths>

#include "app/account/device_hardware_info.hpp"
#include "app/bridge/app_version.hpp"
#include "app/client_view/low_latency_audio_player.hpp"
#include "app/client_view/ui/session_screen.hpp"
#include "app/tools_sheets/remote_downloads.hpp"
#include "app/tools_sheets/remote_files_service.hpp"
#include "app/client_view/zero_copy_hevc_decoder.hpp"
#include "app/platform/audio_output/pulse_audio_output.hpp"
#include "app/platform/hevc_decoder/libav_hevc_decoder.hpp"
#include "app/platform/keychain/secret_service_keychain.hpp"
#include "app/platform/login_item/xdg_autostart_login_item.hpp"
#include "app/platform/netpath/netlink_path_monitor.hpp"
#include "app/platform/opener/desktop_opener.hpp"
#include "app/platform/app_activation/bring_app_to_front.hpp"
#include "app/platform/audio_recorder/pulse_microphone.hpp"
#include "app/platform/pointer_lock/pointer_lock.hpp"
#include "app/platform/permissions/xdg_permission_help.hpp"
#include "app/platform/power/logind_keep_awake.hpp"
#include "app/platform/power/upower_power_source.hpp"
#include "app/platform/relaunch/shell_relauncher.hpp"
#include "app/platform/session_events/dbus_session_events.hpp"
#include "app/platform/system_auth/pam_authenticator.hpp"
#include "app/settings/ui/settings_window.hpp"
#include "app/main/host_desktop.hpp"
#include "app/main/keychain_portal_grants.hpp"
#include "app/support/main_thread_object.hpp"
#include "app/main/after_first_paint.hpp"
#include "app/main/main_window_host.hpp"
#include "app/main/menu_bar_updates.hpp"
#include "app/main/started_after_update.hpp"
#include "app/main/tool_sheets.hpp"
#include "app/shell/preference_values.hpp"
#include "app/shell/shell_texts.hpp"
#include "app/shell/ui/file_dialog_folder_chooser.hpp"
#include "app/workbench/device_description.hpp"
#include "app/workbench/device_page_texts.hpp"
#include "app/workbench/ui/workbench_window.hpp"

namespace zv::app::shell {
namespace {

double uptimeSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class T, class Desktop>
void orDesktop(std::unique_ptr<T>& layer, Desktop make) {
  if (!layer) layer = make();
}

// The host's route on this desktop, asked once, when something needs it.
struct DesktopRoute {
  platform::DesktopSession session = platform::currentDesktopSession();
  std::optional<HostRoute> known;
  HostRoute route() {
    if (!known) known = hostRoute(session);
    return *known;
  }
};

SystemLayers completed(SystemLayers given, const QString& programPath, const std::function<void(const QUrl&)>& open,
                       DesktopRoute& desktop, const std::shared_ptr<platform::PortalGrants>& grants) {
  orDesktop(given.keepAwake, [] { return std::make_unique<platform::LogindKeepAwake>(); });
  orDesktop(given.powerSource, [] { return std::make_unique<platform::UPowerPowerSource>(); });
  orDesktop(given.loginItem, [&] { return std::make_unique<platform::XdgAutostartLoginItem>(programPath); });
  orDesktop(given.sessionEvents, [] { return std::make_unique<platform::DBusSessionEvents>(); });
  orDesktop(given.permissions, [&] { return desktopPermissionProbe(desktop.route(), desktop.session, grants); });
  orDesktop(given.permissionHelp, [&] {
    return desktopPermissionHelp(desktop.route(), grants,
                                 std::make_unique<platform::XdgPermissionHelp>(
                                     platform::XdgPermissionHelp::defaultFolder(), programPath, open));
  });
  orDesktop(given.systemAuth, [] { return std::make_unique<platform::PamAuthenticator>(); });
  orDesktop(given.folderChooser, [] { return std::make_unique<FileDialogFolderChooser>(); });
  orDesktop(given.microphone, [] { return std::make_unique<platform::PulseMicrophone>(); });
  return given;
}

}  // namespace

QString defaultSettingsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/zvremote/zvremote.ini");
}

AppContainer::AppContainer(AppContainerOptions options, std::function<void()> quit) {
  settings_ = std::make_unique<QSettings>(
      options.settingsPath.isEmpty() ? defaultSettingsPath() : options.settingsPath, QSettings::IniFormat);
  opener_ = std::make_unique<platform::DesktopOpener>();
  orDesktop(options.system.keychain, [] { return std::make_unique<platform::SecretServiceKeychain>(); });
  portalGrants_ = support::shareQObject(new KeychainPortalGrants(*options.system.keychain));
  DesktopRoute desktopRoute;
  system_ = completed(std::move(options.system), options.programPath, [this](const QUrl& url) { openAddress(url); },
                      desktopRoute, portalGrants_);

  // The host preferences come first: the hold on idle sleep is taken before anything else starts.
  HostPreferencesEnvironment prefs;
  prefs.settings = settings_.get();
  prefs.keepAwake = system_.keepAwake.get();
  prefs.powerSource = system_.powerSource.get();
  prefs.loginItem = system_.loginItem.get();
  prefs.homePath = QDir::homePath();
  prefs.folderChooser = system_.folderChooser.get();
  prefs.openUrl = [this](const QUrl& url) {
    openAddress(url);
    return true;
  };
  preferences_ = std::make_unique<HostPreferences>(std::move(prefs));

  frames_ = std::make_shared<client_view::FrameSlot>();
  bridge::ZVCoreServiceEnvironment environment;
  environment.settings = settings_.get();
  environment.keychain = system_.keychain.get();
  environment.decoder =
      std::make_shared<client_view::ZeroCopyHEVCDecoder>(platform::LibavHevcDecoderBackend::createDefault());
  // Pictures go from the decoder's thread into the slot, which wakes the view at most once a display refresh.
  platform::deliverPictures(*environment.decoder, frames_);
  environment.pictures = frames_;
  audioPlayer_ =
      client_view::LowLatencyAudioPlayer::create(std::make_shared<platform::PulseAudioOutput>(), &uptimeSeconds);
  environment.audioPlayer = audioPlayer_;
  environment.hardware = account::currentHardwareInfo();
  environment.pathMonitor = std::make_shared<platform::NetlinkPathMonitor>();
  core_ = std::make_unique<bridge::ZVCoreService>(std::move(environment), true);

  const account::AccountHttpClient http;
  accountServices_ = std::make_unique<account::ZVAccountServices>(http);
  core_->setAccountServices(accountServices_.get());
  accountActions_ = std::make_unique<account::AccountActions>(*core_, http);

  if (options.serveHost) {
    host::HostServiceOptions hostOptions;
    hostOptions.hardware = account::currentHardwareInfo();
    // Asked on the file tool's thread: through a settings object of its own over the same file.
    hostOptions.receiveFolder = [file = core_->settings().fileName(), format = core_->settings().format()] {
      return shell::currentReceiveFolderPath(QSettings(file, format), QDir::homePath());
    };
    const auto warn = [core = core_.get()](const QString& text) {
      core->inbox.appendLog(bridge::ZVDebugLogEntry::Level::warn, text);
    };
    // The backend of the host's desktop is chosen here, once, from the session the program was started in.
    auto desktop = openHostDesktop(desktopRoute.route(), desktopRoute.session, portalGrants_, warn);
    if (desktop) {
      privacyShieldAvailable_ = desktop->shield != nullptr;
      hostOptions.desktop = std::move(*desktop);
    }
    auto host = desktop ? host::HostService::start(*core_, std::move(hostOptions))
                        : std::expected<std::unique_ptr<host::HostService>, std::string>(std::unexpected(desktop.error()));
    if (host) {
      host_ = std::move(*host);
    } else {
      core_->inbox.appendLog(bridge::ZVDebugLogEntry::Level::warn,
                       shell::texts::hostServiceNotStarted(QString::fromStdString(host.error())));
    }
  }

  // The file sheets' downloads outlive the sheets, and are kept in the received-files folder when theirs closed.
  remoteFiles_ = tools_sheets::coreRemoteFiles(*core_);
  downloads_ = std::make_unique<tools_sheets::RemoteDownloads>(
      *remoteFiles_, [prefs = preferences_.get()] { return prefs->receiveFilesPath().get(); });

  clientLock_ = std::make_unique<client_lock::ClientLock>(
      client_lock::ClientLockEnvironment{.settings = settings_.get(), .keychain = system_.keychain.get()});
  permissionRequests_ =
      std::make_unique<platform::PermissionRequests>(*system_.permissions, *system_.permissionHelp);
  delegate_ = std::make_unique<AppDelegate>(*preferences_, std::move(quit));
  relauncher_ = std::make_unique<platform::ShellRelauncher>(options.programPath, QStringList{},
                                                            [this] { delegate_->quitExplicitly(); });

  update::UpdateEnvironment updates =
      options.updates ? std::move(*options.updates) : update::programUpdateEnvironment(options.programPath);
  updates.openUrl = [this](const QUrl& url) { openAddress(url); };
  updates.log = [this](const QString& text) { core_->inbox.appendLog(bridge::ZVDebugLogEntry::Level::warn, text); };
  updates_ = std::make_unique<update::ZVAppUpdateManager>(std::move(updates));
  // An update quits the way the user's explicit quit does: without hiding to the tray. The manager goes before
  // the delegate.
  updates_->onRequestQuitForUpdate = [delegate = delegate_.get()] { delegate->quitExplicitly(); };
  menuUpdates_ = std::make_unique<ManagerMenuBarUpdates>(*updates_);

  workbench::WorkbenchEnvironment bench;
  bench.accountActions = accountActions_.get();
  bench.permissions = system_.permissions.get();
  bench.defaultStreamPreset = &preferences_->defaultStreamPreset();
  bench.isClientLocked = &clientLock_->isClientLocked();
  bench.clientLock = clientLock_.get();
  bench.systemAuth = system_.systemAuth.get();
  bench.permissionGate = {.requests = permissionRequests_.get(),
                          .probe = system_.permissions.get(),
                          .relauncher = relauncher_.get(),
                          .bringAppToFront = &platform::bringAppToFront,
                          // Said where the route was asked (not where a caller gave the probes).
                          .route = desktopRoute.known ? hostRouteNote(*desktopRoute.known) : QString()};
  bench.describeDevice = &workbench::currentDeviceDescription;
  mirrorKnownUpdate();
  bench.devicePage = {.hardware = account::currentHardwareInfo(),
                      .appVersion = bridge::ZVAppVersion::reportedString(),
                      .versionLabel = bridge::ZVAppVersion::detailedLabel(),
                      .clientLock = clientLock_.get(),
                      .knownUpdate = &knownUpdate_,
                      // Without an update service the settings' card says how the build is updated instead.
                      .checkForUpdates = updates_->route() == update::UpdateRoute::none
                                             ? std::function<void()>()
                                             : [this] { updates_->checkForUpdates(false); },
                      .openSettings = [this] { openSettings(); },
                      .openReceiveFolder = [this] { preferences_->openReceiveFolder(); },
                      .openToolSheet = [this](workbench::ToolSheet sheet, const bridge::RemoteDeviceModel& device) {
                        return openToolSheet(sheet, device);
                      }};
  workbenchModel_ = std::make_unique<workbench::WorkbenchModel>(*core_, std::move(bench));
  window_ = std::make_unique<workbench::ui::WorkbenchWindow>(*workbenchModel_);
  auto& wb = *workbenchModel_;
  voiceVault_ = std::make_unique<voice::ZVQwenVoiceVault>(core_->credentials(), *settings_);
  voiceRecorder_ = std::make_unique<voice::ZVVoiceRecorderController>(*voiceVault_, *system_.microphone);
  sessionModel_ = std::make_unique<client_view::SessionScreenModel>(
      *core_, *audioPlayer_,
      client_view::SessionSettings{wb.qualityPreset, wb.fpsMouseCaptured, wb.remotePrivacyEnabled, wb.isSessionMuted,
                                   wb.isHudCollapsed, wb.isMacVoiceBarOpen, voiceRecorder_.get()});
  window_->replacePage(workbench::Screen::session,
                       new client_view::ui::SessionScreen(
                           *sessionModel_, *frames_, platform::makeXcbPointerLock(),
                           [this](QWidget* parent) -> QDialog* {
                             const auto host = sessionModel_->fileTransferTarget.get();
                             return host ? openRemoteFilesSheet(parent, *core_, *downloads_, *host) : nullptr;
                           }));
  windowHost_ = new WidgetMainWindow(*window_, *delegate_);
  trayModel_ = std::make_unique<TrayMenuModel>(
      TrayMenuEnvironment{.core = core_.get(),
                          .probe = system_.permissions.get(),
                          .updates = menuUpdates_.get(),
                          .showMainWindow = [this] { return delegate_->showMainWindow(); },
                          .openMainWindow = {},
                          .openSettings = [this] { openSettings(); },
                          .quit = [this] { delegate_->quitExplicitly(); }});
  tray_ = std::make_unique<TrayMenu>(*trayModel_);
  setPassword_ = std::make_unique<client_lock::SetPasswordModel>(*clientLock_, *system_.systemAuth);
  settingsUpdates_ = std::make_unique<settings::ManagerUpdateSource>(*updates_);
  settingsLockScreen_ = std::make_unique<client_lock::LockScreenModel>(*clientLock_, *system_.systemAuth);
  settingsModel_ = std::make_unique<settings::SettingsWindowModel>(settings::SettingsWindowEnvironment{
      .core = core_.get(),
      .prefs = preferences_.get(),
      .updates = settingsUpdates_.get(),
      .lock = clientLock_.get(),
      .setPassword = setPassword_.get(),
      .lockScreen = settingsLockScreen_.get(),
      .probe = system_.permissions.get(),
      .requests = permissionRequests_.get(),
      .help = system_.permissionHelp.get(),
      .relauncher = relauncher_.get(),
      .privacyShieldAvailable = privacyShieldAvailable_,
      .trayShown = [this] { return tray_ && tray_->shown(); }});
  settingsWindow_ = std::make_unique<settings::ui::SettingsWindow>(*settingsModel_);
  // The desktop's usual key for a program's settings, wherever the program has the keyboard; the tray menu
  // offers the same entry.
  auto* settingsKey = new QShortcut(QKeySequence(workbench::texts::settingsShortcut()), window_.get());  // owned by the window
  settingsKey->setContext(Qt::ApplicationShortcut);
  connect(settingsKey, &QShortcut::activated, this, [this] { openSettings(); });

  // Where no tray shows, the main window's menu carries what the tray's would (its other entries are there
  // already), and the quit has its key wherever the program has the keyboard.
  if (auto* mainMenu = window_->findChild<QMenu*>(QStringLiteral("mainMenu"))) {
    connect(mainMenu, &QMenu::aboutToShow, this, [this, mainMenu] {
      if (tray_->shown()) return;
      mainMenu->addSeparator();
      tray_->appendItems(*mainMenu, {MenuBarAction::showMainWindow, MenuBarAction::openSettings,
                                     MenuBarAction::checkForUpdates});
    });
  }
  auto* quitKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), window_.get());  // owned by the window
  quitKey->setContext(Qt::ApplicationShortcut);
  connect(quitKey, &QShortcut::activated, this, [this] { delegate_->quitExplicitly(); });
  delegate_->setTrayHiding({.trayShown = [this] { return tray_->shown(); },
                            .lockClientIfNeeded = [this] { clientLock_->lockClientIfNeeded(); }});

  noticeKeychainTrouble();

  connect(system_.sessionEvents.get(), &platform::SessionEvents::cameBack, this,
          [this](platform::SessionEvents::Reason reason) { handleSystemWake(reason); });
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state != Qt::ApplicationActive) return;
      workbenchModel_->handleAppDidBecomeActive();
      settingsModel_->appBecameActive();
      core_->reportDailyActivityIfNeeded();
    });
  }
}

AppContainer::~AppContainer() {
  // Views and their models first, then what serves them, the core service last of all but its media and storage.
  settingsWindow_.reset();
  settingsModel_.reset();
  settingsLockScreen_.reset();
  settingsUpdates_.reset();
  window_.reset();
  sessionModel_.reset();
  voiceRecorder_.reset();
  voiceVault_.reset();
  setPassword_.reset();
  workbenchModel_.reset();
  tray_.reset();
  trayModel_.reset();
  menuUpdates_.reset();
  updates_.reset();
  delegate_.reset();
  relauncher_.reset();
  permissionRequests_.reset();
  clientLock_.reset();
  host_.reset();
  downloads_.reset();
  remoteFiles_.reset();
  accountActions_.reset();
  core_->setAccountServices(nullptr);
  accountServices_.reset();
  core_.reset();
  preferences_.reset();
}

void AppContainer::start(const QList<QUrl>& openedUrls, platform::UrlRelay& relay) {
  connect(&relay, &platform::UrlRelay::urlReceived, this, [this](const QUrl& url) { delegate_->deliverOpenURLs({url}); });
  window_->show();
  signalStartedOnceExposed(*window_);
  // The keychain is asked only once the window is on the screen: its unlocking may bring a prompt of its own.
  afterFirstPaint(*window_, [this] { system_.keychain->open(); });
  // The main window's content takes the addresses from now on; the sign-in callback is checked there against
  // the sign-in under way.
  delegate_->installExternalURLHandler([this](const QUrl& url) { accountActions_->handleIncomingAppleAuthURL(url); });
  delegate_->deliverOpenURLs(openedUrls);
  updates_->checkForUpdatesOnLaunchIfNeeded();
}

void AppContainer::openAddress(const QUrl& url) {
  opener_->open(url, [this, url] {
    // Said where the user looks, with what can be opened by hand.
    const QString where = url.isLocalFile() ? url.toLocalFile() : url.toString();
    if (workbenchModel_) workbenchModel_->showNotice(texts::couldNotOpen(where));
  });
}

void AppContainer::noticeKeychainTrouble() {
  system_.keychain->access().observe(this, [this](const platform::KeychainAccess& access) {
    if (keychainNoticeShown_) return;
    if (access != platform::KeychainAccess::missing && access != platform::KeychainAccess::refused) return;
    // Once a run: a keyring that comes back and fails again is no news.
    keychainNoticeShown_ = true;
    workbenchModel_->showNotice(access == platform::KeychainAccess::missing ? texts::keychainMissing()
                                                                            : texts::keychainRefused());
  });
}

void AppContainer::mirrorKnownUpdate() {
  const auto mirror = [this](const std::optional<update::ZVAvailableUpdateInfo>& offer) {
    knownUpdate_.set(offer ? std::optional(workbench::KnownUpdate{offer->version, offer->build}) : std::nullopt);
  };
  mirror(updates_->latestAvailable().get());
  updates_->latestAvailable().observe(this, mirror);
}

void AppContainer::openSettings() { settingsWindow_->present(window_.get()); }

bool AppContainer::openToolSheet(workbench::ToolSheet sheet, const bridge::RemoteDeviceModel& device) {
  switch (sheet) {
    case workbench::ToolSheet::fileTransfer:
      openRemoteFilesSheet(window_.get(), *core_, *downloads_, device);
      return true;
    case workbench::ToolSheet::terminal:
      openRemoteTerminalSheet(window_.get(), *core_, device);
      return true;
    case workbench::ToolSheet::inspector:
      openDeviceInspectorSheet(window_.get(), *core_, *accountActions_, device);
      return true;
  }
  return false;
}

void AppContainer::handleSystemWake(platform::SessionEvents::Reason reason) {
  core_->ensureSignalingAlive();
  if (reason == platform::SessionEvents::Reason::systemWoke) workbenchModel_->handleSystemDidWake();
}

}  // namespace zv::app::shell
