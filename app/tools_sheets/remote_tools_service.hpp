#pragma once
// What the terminal and device-inspector sheets ask of the engine bridge and the account, so that their models
// run on scripted doubles in tests; coreRemoteTerminal and coreDeviceInspector give the real ones.
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>
#include <QObject>

#include "app/account/account_actions.hpp"
#include "app/bridge/peer_rpc_error.hpp"
#include "app/peer_rpc/peer_rpc_records.hpp"
#include "app/tools_sheets/device_records.hpp"

namespace zv::app::tools_sheets {

class RemoteTerminalService : public DeviceRecords {
 public:
  virtual QCoro::Task<bridge::PeerRpcResult<peer_rpc::RemoteTerminalResponse>> executeRemoteTerminal(
      QString deviceId, QString command, std::optional<QString> cwd) = 0;
};

class DeviceInspectorService : public DeviceRecords {
 public:
  virtual QString localDeviceUUID() const = 0;
  // This machine's detected model and chip, and its application's version label.
  virtual bridge::ZVDeviceHardwareInfo localHardware() const = 0;
  virtual QString localVersionLabel() const = 0;
  // The alias kept here for the device; none without one.
  virtual std::optional<QString> alias(const QString& deviceId) const = 0;
  // An empty alias removes it.
  virtual void setAlias(const QString& alias, const QString& deviceId) = 0;
  // Renames here at once (alias and listed name), then on the account server.
  virtual QCoro::Task<account::AccountResult<void>> renameRemoteDevice(QString deviceId, QString newName) = 0;
  virtual QCoro::Task<account::DeviceManagementResult> deleteRemoteDevice(QString deviceId) = 0;
  virtual QCoro::Task<bridge::PeerRpcResult<peer_rpc::RemoteDiagInfoResponse>> fetchRemoteDiagnostics(
      QString deviceId) = 0;
  // Calls changed after every change of the device list or the aliases, while context lives.
  virtual void observeDevices(QObject* context, std::function<void()> changed) const = 0;
};

// The bridge's and the account's calls themselves; core and actions must outlive the returned objects.
std::unique_ptr<RemoteTerminalService> coreRemoteTerminal(bridge::ZVCoreService& core);
std::unique_ptr<DeviceInspectorService> coreDeviceInspector(bridge::ZVCoreService& core,
                                                            account::AccountActions& actions);

}  // namespace zv::app::tools_sheets
