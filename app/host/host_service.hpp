#pragma once
// The host side of the running application: one HostController on the desktop's own layers (the X display's
// capture, input through XTest and its focus changes, the system sound through PulseAudio, HEVC through
// libavcodec, the screen lock over D-Bus), registered as the core service's host delegate, so that it serves
// every session the core reports, one after another.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/bridge/core_service.hpp"
#include "app/host/host_controller.hpp"

namespace zv::app::host {

struct HostServiceOptions {
  std::string display;      // ":N"; empty: $DISPLAY
  std::string pulseServer;  // empty: the user's default sound server
  // The screen lock may fall back to logind's session on the system bus; tests on a private bus turn it off.
  bool useLogind = true;
  // The folder received files go to, asked afresh for each file request on the file tool's thread; none: the
  // home folder.
  std::function<QString()> receiveFolder;
  // What the diagnostics tell of the machine.
  bridge::ZVDeviceHardwareInfo hardware;
};

class HostService {
 public:
  // Main thread; core must outlive the service. Fails when the X display cannot be opened: without it the host
  // can neither show its screen nor take input.
  static std::expected<std::unique_ptr<HostService>, std::string> start(bridge::ZVCoreService& core,
                                                                        HostServiceOptions options = {});
  // Unregisters the controller before it ends.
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
