#include "app/tools_sheets/device_records.hpp"

#include <algorithm>

#include "app/bridge/core_service.hpp"

namespace zv::app::tools_sheets {

bridge::RemoteDeviceModel currentRecordIn(const bridge::ZVCoreService& core, const bridge::RemoteDeviceModel& device) {
  const auto& list = core.directory.devices.get();
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.device_id == device.device_id; });
  return it == list.end() ? device : *it;
}

}  // namespace zv::app::tools_sheets
