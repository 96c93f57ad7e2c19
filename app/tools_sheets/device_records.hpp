#pragma once
// What every remote-tool sheet asks of the device list: the device's current record and its title.
#include <QString>

#include "app/bridge/remote_device_model.hpp"

namespace zv::app::bridge {
class ZVCoreService;
}

namespace zv::app::tools_sheets {

class DeviceRecords {
 public:
  virtual ~DeviceRecords() = default;
  // The device's current record in the list, falling back on the one given.
  virtual bridge::RemoteDeviceModel currentRecord(const bridge::RemoteDeviceModel& device) const = 0;
  // The local alias, or the record's name.
  virtual QString displayTitle(const bridge::RemoteDeviceModel& device) const = 0;
};

// The first entry of the core's device list with the device's id, or device itself.
bridge::RemoteDeviceModel currentRecordIn(const bridge::ZVCoreService& core, const bridge::RemoteDeviceModel& device);

}  // namespace zv::app::tools_sheets
