#pragma once
// The workbench proper: the sidebar (brand, the "全部设备" section, the preferences entry), a line, and the main
// column with the header bar over the device list; and the power confirmation while an action waits for it.
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "app/workbench/device_page_model.hpp"



namespace zv::app::workbench::ui {

class DeviceListView;
class HeaderBar;

class DevicePage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSidebarWidth = 222;

  explicit DevicePage(DevicePageModel& model, QWidget* parent = nullptr);
  DeviceListView* list() const { return list_; }
  HeaderBar* header() const { return header_; }
  // The open power confirmation, or null.
  QMessageBox* powerConfirmation() const { return confirmation_.data(); }

 private:
  void showPowerConfirmation(const std::optional<PendingPowerAction>& pending);

  DevicePageModel& model_;
  HeaderBar* header_;
  DeviceListView* list_;
  QPointer<QMessageBox> confirmation_;
};

}  // namespace zv::app::workbench::ui
