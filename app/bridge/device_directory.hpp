#pragma once
// What the service knows of the account's devices: the list the server sent last, desktop snapshots of the
// hosts, and the names the user gave devices here. Main thread.
#include <map>
#include <vector>

#include <QByteArray>
#include <QSettings>
#include <QString>

#include "app/bridge/remote_device_model.hpp"
#include "app/support/property.hpp"

namespace zv::app::bridge {

class DeviceDirectory {
 public:
  // Restores the aliases ("zv.deviceAliases") from settings, which must outlive the directory, and removes the
  // allow list of host-tool devices an earlier version kept ("zv.hostToolDevices"): the account's device list
  // says who may use this host's tools.
  explicit DeviceDirectory(QSettings& settings);

  support::Property<std::vector<RemoteDeviceModel>> devices;
  // Desktop snapshots of hosts by device id, as the hosts sent them.
  support::Property<std::map<QString, QByteArray>> deviceSnapshots;

  const support::Property<std::map<QString, QString>>& deviceAliases() const { return deviceAliases_; }
  // Trimmed; an empty alias removes the entry. Persisted under "zv.deviceAliases".
  void setAlias(const QString& alias, const QString& deviceId);

  // The alias when it is not blank (as stored), else the device's own name.
  QString displayTitle(const RemoteDeviceModel& device) const;

 private:
  QSettings& settings_;
  support::Property<std::map<QString, QString>> deviceAliases_;
};

}  // namespace zv::app::bridge
