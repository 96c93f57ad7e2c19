#pragma once
// The host side of the running application: one HostController on the desktop's own layers (capture, input and
// the windows, which the composition root makes for the session's kind; the system sound through PulseAudio, HEVC
// through libavcodec, the screen lock over D-Bus), registered as the core service's host delegate, so that it
// serves every session the core reports, one after another.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/bridge/core_service.hpp"
#include "app/host/host_controller.hpp"
#include "app/platform/permissions/permission_probe.hpp"

namespace zv::app::host {

// The layers of the desktop session the host shows and controls.
struct HostDesktopLayers {
  std::shared_ptr<platform::ScreenCapture> capture;        // required
  std::shared_ptr<platform::InputInjection> input;         // required
  std::shared_ptr<platform::WindowControl> windows;        // required
  std::shared_ptr<platform::WorkspaceMonitor> workspace;   // none: the host does not follow the local user
  std::shared_ptr<platform::ShieldWindows> shield;         // none: the privacy shield has no windows
  std::shared_ptr<platform::DesktopActivity> activity;     // none: no activity declaration, no cursor-capture probe
  std::shared_ptr<platform::PermissionProbe> permissions;  // what the diagnostics report of the grants
};

struct HostServiceOptions {
  HostDesktopLayers desktop;
  std::string pulseServer;  // empty: the user's default sound server
  // The screen lock may fall back to logind's session on the system bus; tests on a private bus turn it off.
  bool useLogind = true;
  // The folder received files go to, asked afresh for each file request on the file tool's thread; none: the
  // home folder.
  std::function<QString()> receiveFolder;
  // What the diagnostics tell of the machine.
  bridge::ZVDeviceHardwareInfo hardware;
  // None: the machine's own (VAAPI where a render node encodes HEVC, else libx265).
  std::shared_ptr<platform::HevcEncoderBackend> encoderBackend;
};

class HostService {
 public:
  // Main thread; core must outlive the service. Fails when the desktop lacks capture, input or its windows:
  // without them the host can neither show its screen nor take input.
  static std::expected<std::unique_ptr<HostService>, std::string> start(bridge::ZVCoreService& core,
                                                                        HostServiceOptions options = {});
  // Unregisters the controller and ends its tools, also while a request still holds it.
  ~HostService();
  HostService(const HostService&) = delete;
  HostService& operator=(const HostService&) = delete;

  HostController& controller() { return *controller_; }

  // The preference the automatic lock reads at each session end.
  static constexpr const char* kAutoLockOnDisconnectKey = "zv.mac.autoLockOnDisconnect";
  // The preference that confines file transfer to the receive folder, read for each file request.
  static constexpr const char* kRestrictFsToReceiveDirKey = "zv.mac.restrictFsToReceiveDir";
  // The preference that allows remote terminal commands, read for each command.
  static constexpr const char* kAllowRemoteTerminalKey = "zv.mac.allowRemoteTerminal";
  // The preference that turns the privacy shield on at each session start.
  static constexpr const char* kAutoPrivacyScreenKey = "zv.mac.autoPrivacyScreen";

 private:
  HostService(bridge::ZVCoreService& core, std::shared_ptr<HostController> controller);

  bridge::ZVCoreService& core_;
  std::shared_ptr<HostController> controller_;
};

}  // namespace zv::app::host
