#include "app/host/host_service.hpp"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include "app/platform/audio_capture/pulse_audio_capture.hpp"
#include "app/platform/hevc_encoder/libav_hevc_encoder.hpp"
#include "app/platform/input_injection/x11_desktop_activity.hpp"
#include "app/platform/input_injection/xtest_input_injection.hpp"
#include "app/platform/permissions/x11_permission_probe.hpp"
#include "app/platform/power/logind_power_actions.hpp"
#include "app/platform/privacy_shield/xcb_shield_windows.hpp"
#include "app/platform/screen_capture/xcb_screen_capture.hpp"
#include "app/platform/screen_lock/dbus_screen_lock.hpp"
#include "app/platform/workspace/xcb_window_control.hpp"
#include "app/platform/workspace/xcb_workspace_monitor.hpp"

namespace zv::app::host {
namespace {

// A switch of the user's settings, read afresh at every call, from any thread: through a settings object of its
// own over the same file (one QSettings object must not serve two threads).
std::function<bool()> savedSwitch(bridge::ZVCoreService& core, const char* key) {
  return [file = core.settings().fileName(), format = core.settings().format(), key] {
    return QSettings(file, format).value(key, false).toBool();
  };
}

}  // namespace

std::expected<std::unique_ptr<HostService>, std::string> HostService::start(bridge::ZVCoreService& core,
                                                                            HostServiceOptions options) {
  auto input = platform::XTestInputInjection::open(options.display);
  if (!input) return std::unexpected("cannot take input on the X display: " + input.error());
  auto workspace = platform::XcbWorkspaceMonitor::open(options.display);
  if (!workspace) return std::unexpected("cannot follow the X display's windows: " + workspace.error());
  auto windows = platform::XcbWindowControl::open(options.display);
  if (!windows) return std::unexpected("cannot move the X display's windows: " + windows.error());

  HostControllerParts parts;
  parts.capture = std::make_shared<platform::XcbScreenCapture>(options.display);
  parts.encoderBackend = platform::LibavHevcEncoderBackend::createDefault();
  parts.audioCapture = std::make_shared<platform::PulseAudioCapture>(options.pulseServer);
  parts.input = std::shared_ptr<platform::InputInjection>(std::move(*input));
  parts.screenLock = std::make_shared<platform::DBusScreenLock>(platform::DBusScreenLock::Options{.useLogind = options.useLogind});
  parts.workspace = std::shared_ptr<platform::WorkspaceMonitor>(std::move(*workspace));
  parts.windows = std::shared_ptr<platform::WindowControl>(std::move(*windows));
  // Read at every session end, on the core's thread.
  parts.autoLockScreenOnDisconnect = savedSwitch(core, kAutoLockOnDisconnectKey);
  parts.tools.files.home = QDir::homePath().toStdString();
  parts.tools.files.receiveFolder = std::move(options.receiveFolder);
  parts.tools.files.restrictToReceiveFolder = savedSwitch(core, kRestrictFsToReceiveDirKey);
  // A private folder of the user's own, never the shared temporary folder.
  parts.tools.files.stagingRoot =
      (QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/zvremote/uploads").toStdString();
  if (auto shield = platform::XcbShieldWindows::open(options.display)) {
    parts.shield = std::shared_ptr<platform::ShieldWindows>(std::move(*shield));
  } else {
    core.appendLog(bridge::ZVDebugLogEntry::Level::warn,
                   QStringLiteral("隐私屏不可用：") + QString::fromStdString(shield.error()));
  }
  if (auto activity = platform::X11DesktopActivity::open(options.display)) {
    parts.activity = std::shared_ptr<platform::DesktopActivity>(std::move(*activity));
  }
  parts.autoPrivacyShield = savedSwitch(core, kAutoPrivacyScreenKey);
  parts.tools.terminal.allowed = savedSwitch(core, kAllowRemoteTerminalKey);
  parts.tools.terminal.log = [&core](const QString& line) { core.appendLog(bridge::ZVDebugLogEntry::Level::info, line); };
  parts.tools.power.power = std::make_shared<platform::LogindPowerActions>();
  parts.tools.desktop.permissions = std::make_shared<platform::X11PermissionProbe>(options.display);
  parts.tools.desktop.osVersion = options.hardware.osVersion;
  parts.tools.desktop.chipName = options.hardware.chipName;
  auto controller = HostController::create(&core, std::move(parts));
  core.setHostDelegate(controller);
  return std::unique_ptr<HostService>(new HostService(core, std::move(controller)));
}

HostService::HostService(bridge::ZVCoreService& core, std::shared_ptr<HostController> controller)
    : core_(core), controller_(std::move(controller)) {}

HostService::~HostService() { core_.setHostDelegate({}); }

}  // namespace zv::app::host
