#pragma once
// The workbench's way in: the device inspector for one device of the account, window-modal over parent. The
// sheet owns its model and its handles on the bridge and the account and deletes them and itself when it closes;
// a rename, removal or probe in flight runs on to its end there.
#include <QDialog>

#include "app/bridge/remote_device_model.hpp"

namespace zv::app::bridge {
class ZVCoreService;
}
namespace zv::app::account {
class AccountActions;
}

namespace zv::app::tools_sheets::ui {

// core and actions must outlive the sheet (the composition root's do).
QDialog* openDeviceInspectorSheet(QWidget* parent, bridge::ZVCoreService& core, account::AccountActions& actions,
                                  const bridge::RemoteDeviceModel& device);

}  // namespace zv::app::tools_sheets::ui
