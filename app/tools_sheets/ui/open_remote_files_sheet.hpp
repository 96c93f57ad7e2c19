#pragma once
// The workbench's way in: the file-transfer sheet for one remote computer, window-modal over parent. The sheet
// owns its model, its dialogs and its handle on the bridge, and deletes them and itself when it closes; calls
// it started run on to their end in the bridge, its downloads in downloads.
#include <QDialog>

#include "app/bridge/remote_device_model.hpp"

namespace zv::app::bridge {
class ZVCoreService;
}

namespace zv::app::tools_sheets {
class RemoteDownloads;
}

namespace zv::app::tools_sheets::ui {

// core and downloads must outlive the sheet (the composition root's do).
QDialog* openRemoteFilesSheet(QWidget* parent, bridge::ZVCoreService& core, RemoteDownloads& downloads,
                              const bridge::RemoteDeviceModel& device);

}  // namespace zv::app::tools_sheets::ui
