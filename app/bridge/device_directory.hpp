#pragma once
// What the service knows of the account's devices: the list the server sent last, desktop snapshots of the
// hosts, the names the user gave devices here, and the devices allowed to use this host's tools without
// controlling a session. Main thread.
#include <map>
#include <set>
#include <vector>

#include <QByteArray>
#include <QSettings>
#include <QString>

#include "app/bridge/remote_device_model.hpp"
#include "app/support/property.hpp"

namespace zv::app::bridge {

class DeviceDirectory {
 public:
  // Restores the aliases ("zv.deviceAliases") and the host-tool devices ("zv.hostToolDevices") from settings,
  // which must outlive the directory.
  explicit DeviceDirectory(QSettings& settings);

  support::Property<std::vector<RemoteDeviceModel>> devices;
  // Desktop snapshots of hosts by device id, as the hosts sent them.
  support::Property<std::map<QString, QByteArray>> deviceSnapshots;

  const support::Property<std::map<QString, QString>>& deviceAliases() const { return deviceAliases_; }
  // Trimmed; an empty alias removes the entry. Persisted under "zv.deviceAliases".
  void setAlias(const QString& alias, const QString& deviceId);
  // Lower-cased device ids. Persisted under "zv.hostToolDevices".
  const support::Property<std::set<QString>>& hostToolDevices() const { return hostToolDevices_; }
  void setHostToolsAllowed(const QString& deviceId, bool allowed);

  // The alias when it is not blank (as stored), else the device's own name.
  QString displayTitle(const RemoteDeviceModel& device) const;

 private:
  QSettings& settings_;
  support::Property<std::map<QString, QString>> deviceAliases_;
  support::Property<std::set<QString>> hostToolDevices_;
};

}  // namespace zv::app::bridge
