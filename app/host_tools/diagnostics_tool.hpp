#pragma once
// "diag.info": a short description of the host (name, system, chip, uptime, the two permissions remote control
// needs, who controls it now, the main screen's size). It never fails.
#include <memory>

#include "app/peer_rpc/peer_rpc_records.hpp"
#include "app/host_tools/blocking_work.hpp"
#include "app/host_tools/host_tool_handler.hpp"
#include "app/platform/permissions/permission_probe.hpp"
#include "app/platform/screen_capture/screen_capture.hpp"

namespace zv::app::host_tools {

struct DesktopToolSettings {
  std::shared_ptr<platform::ScreenCapture> capture;          // none: no screen
  std::shared_ptr<platform::PermissionProbe> permissions;    // none: nothing granted
  QString osVersion;
  QString chipName;
  // The privacy shield's windows, left out of the snapshot (main thread); none: no shield.
  std::function<std::vector<std::uint32_t>()> shieldWindows;
};

// "1920×1080" of the main display's frame; 1920 by 1080 without displays.
QString screenSizeText(const std::vector<platform::CaptureDisplay>& displays);
// The display the snapshot shows: the main one, else the first.
const platform::CaptureDisplay* mainDisplay(const std::vector<platform::CaptureDisplay>& displays);

class DiagnosticsTool : public HostToolHandler {
 public:
  explicit DiagnosticsTool(DesktopToolSettings settings) : settings_(std::move(settings)) {}
  QCoro::Task<HostToolReply> handle(HostToolRequest request) override;

 private:
  DesktopToolSettings settings_;
  BlockingWork work_;
};

}  // namespace zv::app::host_tools
