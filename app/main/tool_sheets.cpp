#include "app/main/tool_sheets.hpp"

#include <memory>

#include "app/tools_sheets/device_inspector_model.hpp"
#include "app/tools_sheets/remote_file_transfer_model.hpp"
#include "app/tools_sheets/remote_files_service.hpp"
#include "app/tools_sheets/remote_terminal_model.hpp"
#include "app/tools_sheets/remote_tools_service.hpp"
#include "app/tools_sheets/ui/desktop_file_dialogs.hpp"
#include "app/tools_sheets/ui/device_inspector_sheet.hpp"
#include "app/tools_sheets/ui/present_sheet.hpp"
#include "app/tools_sheets/ui/remote_files_sheet.hpp"
#include "app/tools_sheets/ui/remote_terminal_sheet.hpp"

namespace zv::app::shell {
namespace {

using tools_sheets::ui::presentSheet;

// What each sheet needs, made before it and deleted with it.
class FilesParts : public QObject {
 public:
  FilesParts(bridge::ZVCoreService& core, tools_sheets::RemoteDownloads& downloads,
             const bridge::RemoteDeviceModel& device)
      : service(tools_sheets::coreRemoteFiles(core)), model(*service, dialogs, downloads, device) {}

  std::unique_ptr<tools_sheets::RemoteFilesService> service;
  tools_sheets::ui::DesktopFileDialogs dialogs;
  tools_sheets::RemoteFileTransferModel model;
};

class TerminalParts : public QObject {
 public:
  TerminalParts(bridge::ZVCoreService& core, const bridge::RemoteDeviceModel& device)
      : service(tools_sheets::coreRemoteTerminal(core)), model(*service, device) {}

  std::unique_ptr<tools_sheets::RemoteTerminalService> service;
  tools_sheets::RemoteTerminalModel model;
};

class InspectorParts : public QObject {
 public:
  InspectorParts(bridge::ZVCoreService& core, account::AccountActions& actions, const bridge::RemoteDeviceModel& device)
      : service(tools_sheets::coreDeviceInspector(core, actions)), model(*service, device) {}

  std::unique_ptr<tools_sheets::DeviceInspectorService> service;
  tools_sheets::DeviceInspectorModel model;
};

}  // namespace

QDialog* openRemoteFilesSheet(QWidget* parent, bridge::ZVCoreService& core, tools_sheets::RemoteDownloads& downloads,
                              const bridge::RemoteDeviceModel& device) {
  auto* parts = new FilesParts(core, downloads, device);
  auto* sheet = new tools_sheets::ui::RemoteFilesSheet(parts->model, parent);
  parts->dialogs.setParentWidget(sheet);
  return presentSheet(sheet, parts);
}

QDialog* openRemoteTerminalSheet(QWidget* parent, bridge::ZVCoreService& core, const bridge::RemoteDeviceModel& device) {
  auto* parts = new TerminalParts(core, device);
  auto* sheet = new tools_sheets::ui::RemoteTerminalSheet(parts->model, parent);
  return presentSheet(sheet, parts);
}

QDialog* openDeviceInspectorSheet(QWidget* parent, bridge::ZVCoreService& core, account::AccountActions& actions,
                                  const bridge::RemoteDeviceModel& device) {
  auto* parts = new InspectorParts(core, actions, device);
  auto* sheet = new tools_sheets::ui::DeviceInspectorSheet(parts->model, parent);
  return presentSheet(sheet, parts);
}

}  // namespace zv::app::shell
