#include "app/tools_sheets/ui/open_remote_files_sheet.hpp"

#include <memory>

#include "app/tools_sheets/remote_file_transfer_model.hpp"
#include "app/tools_sheets/remote_files_service.hpp"
#include "app/tools_sheets/ui/desktop_file_dialogs.hpp"
#include "app/tools_sheets/ui/present_sheet.hpp"
#include "app/tools_sheets/ui/remote_files_sheet.hpp"

namespace zv::app::tools_sheets::ui {
namespace {

// What the sheet needs that outlives none of it, made before it and deleted with it.
class SheetParts : public QObject {
 public:
  SheetParts(bridge::ZVCoreService& core, RemoteDownloads& downloads, const bridge::RemoteDeviceModel& device)
      : service(coreRemoteFiles(core)), model(*service, dialogs, downloads, device) {}

  std::unique_ptr<RemoteFilesService> service;
  DesktopFileDialogs dialogs;
  RemoteFileTransferModel model;
};

}  // namespace

QDialog* openRemoteFilesSheet(QWidget* parent, bridge::ZVCoreService& core, RemoteDownloads& downloads,
                              const bridge::RemoteDeviceModel& device) {
  auto* parts = new SheetParts(core, downloads, device);
  auto* sheet = new RemoteFilesSheet(parts->model, parent);
  parts->dialogs.setParentWidget(sheet);
  return presentSheet(sheet, parts);
}

}  // namespace zv::app::tools_sheets::ui
