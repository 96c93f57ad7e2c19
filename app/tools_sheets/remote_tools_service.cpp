#include "app/tools_sheets/remote_tools_service.hpp"

#include "app/account/device_hardware_info.hpp"
#include "app/bridge/app_version.hpp"
#include "app/bridge/core_service.hpp"

namespace zv::app::tools_sheets {
namespace {

// Plain forwards, as the file sheet's: a call goes on to its end in the bridge even when this object is gone.
class CoreRemoteTerminal final : public RemoteTerminalService {
 public:
  explicit CoreRemoteTerminal(bridge::ZVCoreService& core) : core_(core) {}
  bridge::RemoteDeviceModel currentRecord(const bridge::RemoteDeviceModel& device) const override {
    return currentRecordIn(core_, device);
  }
  QString displayTitle(const bridge::RemoteDeviceModel& device) const override { return core_.displayTitle(device); }
  QCoro::Task<bridge::PeerRpcResult<peer_rpc::RemoteTerminalResponse>> executeRemoteTerminal(
      QString deviceId, QString command, std::optional<QString> cwd) override {
    return core_.executeRemoteTerminal(std::move(deviceId), std::move(command), std::move(cwd));
  }

 private:
  bridge::ZVCoreService& core_;
};

class CoreDeviceInspector final : public DeviceInspectorService {
 public:
  CoreDeviceInspector(bridge::ZVCoreService& core, account::AccountActions& actions) : core_(core), actions_(actions) {}
  bridge::RemoteDeviceModel currentRecord(const bridge::RemoteDeviceModel& device) const override {
    return currentRecordIn(core_, device);
  }
  QString displayTitle(const bridge::RemoteDeviceModel& device) const override { return core_.displayTitle(device); }
  QString localDeviceUUID() const override { return core_.localDeviceUUID(); }
  bridge::ZVDeviceHardwareInfo localHardware() const override { return account::currentHardwareInfo(); }
  QString localVersionLabel() const override { return bridge::ZVAppVersion::tag(); }
  std::optional<QString> alias(const QString& deviceId) const override {
    const auto& aliases = core_.directory.deviceAliases().get();
    const auto it = aliases.find(deviceId);
    return it == aliases.end() ? std::nullopt : std::optional<QString>(it->second);
  }
  void setAlias(const QString& alias, const QString& deviceId) override { core_.setAlias(alias, deviceId); }
  QCoro::Task<account::AccountResult<void>> renameRemoteDevice(QString deviceId, QString newName) override {
    return actions_.renameRemoteDevice(deviceId, newName);
  }
  QCoro::Task<account::DeviceManagementResult> deleteRemoteDevice(QString deviceId) override {
    return actions_.deleteRemoteDevice(deviceId);
  }
  QCoro::Task<bridge::PeerRpcResult<peer_rpc::RemoteDiagInfoResponse>> fetchRemoteDiagnostics(
      QString deviceId) override {
    return core_.fetchRemoteDiagnostics(std::move(deviceId));
  }
  void observeDevices(QObject* context, std::function<void()> changed) const override {
    core_.directory.devices.observe(context, [changed](const auto&) { changed(); });
    core_.directory.deviceAliases().observe(context, [changed](const auto&) { changed(); });
  }

 private:
  bridge::ZVCoreService& core_;
  account::AccountActions& actions_;
};

}  // namespace

std::unique_ptr<RemoteTerminalService> coreRemoteTerminal(bridge::ZVCoreService& core) {
  return std::make_unique<CoreRemoteTerminal>(core);
}

std::unique_ptr<DeviceInspectorService> coreDeviceInspector(bridge::ZVCoreService& core,
                                                            account::AccountActions& actions) {
  return std::make_unique<CoreDeviceInspector>(core, actions);
}

}  // namespace zv::app::tools_sheets
