#include "app/tools_sheets/ui/open_remote_terminal_sheet.hpp"

#include <memory>

#include "app/tools_sheets/remote_terminal_model.hpp"
#include "app/tools_sheets/remote_tools_service.hpp"
#include "app/tools_sheets/ui/present_sheet.hpp"
#include "app/tools_sheets/ui/remote_terminal_sheet.hpp"

namespace zv::app::tools_sheets::ui {
namespace {

// What the sheet needs, made before it and deleted with it.
class TerminalParts : public QObject {
 public:
  TerminalParts(bridge::ZVCoreService& core, const bridge::RemoteDeviceModel& device)
      : service(coreRemoteTerminal(core)), model(*service, device) {}

  std::unique_ptr<RemoteTerminalService> service;
  RemoteTerminalModel model;
};

}  // namespace

QDialog* openRemoteTerminalSheet(QWidget* parent, bridge::ZVCoreService& core, const bridge::RemoteDeviceModel& device) {
  auto* parts = new TerminalParts(core, device);
  auto* sheet = new RemoteTerminalSheet(parts->model, parent);
  return presentSheet(sheet, parts);
}

}  // namespace zv::app::tools_sheets::ui
