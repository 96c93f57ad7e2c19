#pragma once
// The remote-tool sheets as the workbench and the session screen open them: each made here over the service,
// window-modal over parent, owning its model and its handles on the bridge and deleting them and itself when it
// closes; calls it started run on to their end in the bridge (the file sheet's downloads in downloads).
#include <QDialog>

#include "app/bridge/remote_device_model.hpp"

namespace zv::app::bridge {
class ZVCoreService;
}
namespace zv::app::account {
class AccountActions;
}
namespace zv::app::tools_sheets {
class RemoteDownloads;
}

namespace zv::app::shell {

// core, downloads and actions must outlive the sheets (the composition root's do).
QDialog* openRemoteFilesSheet(QWidget* parent, bridge::ZVCoreService& core, tools_sheets::RemoteDownloads& downloads,
                              const bridge::RemoteDeviceModel& device);
QDialog* openRemoteTerminalSheet(QWidget* parent, bridge::ZVCoreService& core, const bridge::RemoteDeviceModel& device);
QDialog* openDeviceInspectorSheet(QWidget* parent, bridge::ZVCoreService& core, account::AccountActions& actions,
                                  const bridge::RemoteDeviceModel& device);

}  // namespace zv::app::shell
