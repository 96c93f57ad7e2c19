#pragma once
// The workbench's way in: the terminal sheet for one remote host, window-modal over parent. The sheet owns its
// model and its handle on the bridge and deletes them and itself when it closes; a command in flight runs on to
// its end in the bridge.
#include <QDialog>

#include "app/bridge/remote_device_model.hpp"

namespace zv::app::bridge {
class ZVCoreService;
}

namespace zv::app::tools_sheets::ui {

// core must outlive the sheet (the composition root's service does).
QDialog* openRemoteTerminalSheet(QWidget* parent, bridge::ZVCoreService& core, const bridge::RemoteDeviceModel& device);

}  // namespace zv::app::tools_sheets::ui
