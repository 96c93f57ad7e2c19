#include "app/host/host_service.hpp"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include "app/platform/audio_capture/pulse_audio_capture.hpp"
#include "app/platform/hevc_encoder/libav_hevc_encoder.hpp"
#include "app/platform/power/logind_power_actions.hpp"
#include "app/platform/screen_lock/dbus_screen_lock.hpp"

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
  auto& desktop = options.desktop;
  if (!desktop.capture || !desktop.input || !desktop.windows)
    return std::unexpected("the desktop offers no capture, input or windows");
  HostControllerParts parts;
  parts.capture = std::move(desktop.capture);
  parts.encoderBackend = options.encoderBackend ? std::move(options.encoderBackend)
                                                : platform::LibavHevcEncoderBackend::createDefault();
  parts.audioCapture = std::make_shared<platform::PulseAudioCapture>(options.pulseServer);
  parts.input = std::move(desktop.input);
  parts.screenLock = std::make_shared<platform::DBusScreenLock>(platform::DBusScreenLock::Options{.useLogind = options.useLogind});
  parts.workspace = std::move(desktop.workspace);
  parts.windows = std::move(desktop.windows);
  // Read at every session end, on the core's thread.
  parts.autoLockScreenOnDisconnect = savedSwitch(core, kAutoLockOnDisconnectKey);
  parts.tools.files.home = QDir::homePath().toStdString();
  parts.tools.files.receiveFolder = std::move(options.receiveFolder);
  parts.tools.files.restrictToReceiveFolder = savedSwitch(core, kRestrictFsToReceiveDirKey);
  // A private folder of the user's own, never the shared temporary folder.
  parts.tools.files.stagingRoot =
      (QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/zvremote/uploads").toStdString();
  parts.shield = std::move(desktop.shield);
  parts.activity = std::move(desktop.activity);
  parts.autoPrivacyShield = savedSwitch(core, kAutoPrivacyScreenKey);
  parts.tools.terminal.allowed = savedSwitch(core, kAllowRemoteTerminalKey);
  parts.tools.terminal.log = [&core](const QString& line) {
    core.inbox.appendLog(bridge::ZVDebugLogEntry::Level::info, line);
  };
  parts.tools.power.power = std::make_shared<platform::LogindPowerActions>();
  parts.tools.desktop.permissions = std::move(desktop.permissions);
  parts.tools.desktop.osVersion = options.hardware.osVersion;
  parts.tools.desktop.chipName = options.hardware.chipName;
  auto controller = HostController::create(&core, std::move(parts));
  core.setHostDelegate(controller);
  return std::unique_ptr<HostService>(new HostService(core, std::move(controller)));
}

HostService::HostService(bridge::ZVCoreService& core, std::shared_ptr<HostController> controller)
    : core_(core), controller_(std::move(controller)) {}

HostService::~HostService() {
  core_.setHostDelegate({});
  controller_->close();
}

}  // namespace zv::app::host
