#include "app/bridge/device_directory.hpp"

#include <QVariantMap>

namespace zv::app::bridge {
namespace {

// The aliases, when every stored value is a text; none at all otherwise.
std::map<QString, QString> restoreAliases(const QVariant& stored) {
  std::map<QString, QString> aliases;
  const QVariantMap map = stored.toMap();
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (it.value().typeId() != QMetaType::QString) return {};
    aliases[it.key()] = it.value().toString();
  }
  return aliases;
}

}  // namespace

DeviceDirectory::DeviceDirectory(QSettings& settings) : settings_(settings) {
  deviceAliases_.set(restoreAliases(settings.value("zv.deviceAliases")));
  settings.remove("zv.hostToolDevices");
}

void DeviceDirectory::setAlias(const QString& alias, const QString& deviceId) {
  const QString trimmed = alias.trimmed();
  deviceAliases_.update([&](std::map<QString, QString>& aliases) {
    if (trimmed.isEmpty()) {
      aliases.erase(deviceId);
    } else {
      aliases[deviceId] = trimmed;
    }
  });
  QVariantMap stored;
  for (const auto& [id, name] : deviceAliases_.get()) stored.insert(id, name);
  settings_.setValue("zv.deviceAliases", stored);
}

QString DeviceDirectory::displayTitle(const RemoteDeviceModel& device) const {
  const auto& aliases = deviceAliases_.get();
  if (const auto it = aliases.find(device.device_id); it != aliases.end() && !it->second.trimmed().isEmpty()) {
    return it->second;
  }
  return device.device_name;
}

}  // namespace zv::app::bridge
