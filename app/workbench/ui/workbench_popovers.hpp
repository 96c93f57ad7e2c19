#pragma once
// The contents of the header's three popovers, each built anew from the model whenever what it shows changes
// while it is open: recent transfers (the 8 newest), notifications (the 20 newest, in a scrolling area at most
// 280 high) and the account.
#include <QWidget>

#include "app/workbench/device_page_model.hpp"

namespace zv::app::workbench::ui {

inline constexpr int kTransferPopoverWidth = 330;
inline constexpr int kNotificationPopoverWidth = 345;
inline constexpr int kAccountPopoverWidth = 280;

QWidget* transferPopoverContent(DevicePageModel& model, QWidget* parent);
QWidget* notificationPopoverContent(DevicePageModel& model, QWidget* parent);
QWidget* accountPopoverContent(DevicePageModel& model, QWidget* parent);

}  // namespace zv::app::workbench::ui
