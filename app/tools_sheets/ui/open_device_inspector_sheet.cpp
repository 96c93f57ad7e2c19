#include "app/tools_sheets/ui/open_device_inspector_sheet.hpp"

#include <memory>

#include "app/tools_sheets/device_inspector_model.hpp"
#include "app/tools_sheets/remote_tools_service.hpp"
#include "app/tools_sheets/ui/device_inspector_sheet.hpp"
#include "app/tools_sheets/ui/present_sheet.hpp"

namespace zv::app::tools_sheets::ui {
namespace {

// What the sheet needs, made before it and deleted with it.
class InspectorParts : public QObject {
 public:
  InspectorParts(bridge::ZVCoreService& core, account::AccountActions& actions, const bridge::RemoteDeviceModel& device)
      : service(coreDeviceInspector(core, actions)), model(*service, device) {}

  std::unique_ptr<DeviceInspectorService> service;
  DeviceInspectorModel model;
};

}  // namespace

QDialog* openDeviceInspectorSheet(QWidget* parent, bridge::ZVCoreService& core, account::AccountActions& actions,
                                  const bridge::RemoteDeviceModel& device) {
  auto* parts = new InspectorParts(core, actions, device);
  auto* sheet = new DeviceInspectorSheet(parts->model, parent);
  return presentSheet(sheet, parts);
}

}  // namespace zv::app::tools_sheets::ui
