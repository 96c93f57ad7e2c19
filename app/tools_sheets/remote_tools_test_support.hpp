#pragma once
// Doubles for the terminal and device-inspector tests: a bridge and account whose every call waits until the
// test answers it, in any order, and a device list the test edits. Header only, main thread.
#include <deque>
#include <map>
#include <vector>

#include "app/tools_sheets/remote_files_test_support.hpp"
#include "app/tools_sheets/remote_tools_service.hpp"

namespace zv::app::tools_sheets::testing {

// One waiting account call; a dropped answer is a transfer that failed.
template <class Result>
struct PendingAccount {
  QString what;
  support::Promise<Result> answer;
};
template <class Result>
QCoro::Task<Result> waitForAccount(support::Future<Result> future) {
  auto reply = co_await future;
  if (reply) co_return std::move(*reply);
  co_return std::unexpected(account::AppError(account::DescribedError{QStringLiteral("dropped")}));
}

class ScriptedRemoteTerminal final : public RemoteTerminalService {
 public:
  bridge::RemoteDeviceModel currentRecord(const bridge::RemoteDeviceModel& device) const override { return device; }
  QString displayTitle(const bridge::RemoteDeviceModel& device) const override { return device.device_name; }
  QCoro::Task<PeerRpcResult<peer_rpc::RemoteTerminalResponse>> executeRemoteTerminal(
      QString, QString command, std::optional<QString> cwd) override {
    auto& call = commands.emplace_back();
    call.what = command + QStringLiteral("|") + cwd.value_or(QStringLiteral("<none>"));
    return waitFor(call.answer.future());
  }
  std::deque<Pending<peer_rpc::RemoteTerminalResponse>> commands;
};

// The account's device list and aliases as the core keeps them; the rename stores the alias and the name at
// once, as the account does, and restoreName puts them back as the account does on a refusal.
class ScriptedDeviceInspector final : public DeviceInspectorService {
 public:
  bridge::RemoteDeviceModel currentRecord(const bridge::RemoteDeviceModel& device) const override {
    for (const auto& d : devices) {
      if (d.device_id == device.device_id) return d;
    }
    return device;
  }
  QString displayTitle(const bridge::RemoteDeviceModel& device) const override {
    const auto it = aliases.find(device.device_id);
    return it != aliases.end() ? it->second : device.device_name;
  }
  QString localDeviceUUID() const override { return localId; }
  bridge::ZVDeviceHardwareInfo localHardware() const override { return hardware; }
  QString localVersionLabel() const override { return QStringLiteral("v1.4.0 (88)"); }
  std::optional<QString> alias(const QString& deviceId) const override {
    const auto it = aliases.find(deviceId);
    return it == aliases.end() ? std::nullopt : std::optional<QString>(it->second);
  }
  void setAlias(const QString& alias, const QString& deviceId) override {
    if (alias.isEmpty()) {
      aliases.erase(deviceId);
    } else {
      aliases[deviceId] = alias;
    }
    changed();
  }
  QCoro::Task<account::AccountResult<void>> renameRemoteDevice(QString deviceId, QString newName) override {
    QString listedName;
    for (const auto& d : devices) {
      if (d.device_id == deviceId) listedName = d.device_name;
    }
    previous.push_back({alias(deviceId), listedName});
    setAlias(newName, deviceId);
    for (auto& d : devices) {
      if (d.device_id == deviceId) d.device_name = newName;
    }
    auto& call = renames.emplace_back();
    call.what = deviceId + QStringLiteral("|") + newName;
    return waitForAccount(call.answer.future());
  }
  void restoreName(const QString& deviceId, const std::optional<QString>& alias, const QString& listedName) {
    for (auto& d : devices) {
      if (d.device_id == deviceId) d.device_name = listedName;
    }
    setAlias(alias.value_or(QString()), deviceId);
  }
  // Refuses the rename at index as the account does: the old alias and name come back.
  void refuseRename(std::size_t index, const QString& deviceId) {
    restoreName(deviceId, previous[index].first, previous[index].second);
    renames[index].answer.resolve(std::unexpected(account::AppError(account::AuthHttpError{500, "down", std::nullopt})));
  }
  QCoro::Task<account::DeviceManagementResult> deleteRemoteDevice(QString deviceId) override {
    auto& call = deletions.emplace_back();
    call.what = deviceId;
    return waitForAccount(call.answer.future());
  }
  QCoro::Task<PeerRpcResult<peer_rpc::RemoteDiagInfoResponse>> fetchRemoteDiagnostics(QString deviceId) override {
    auto& call = probes.emplace_back();
    call.what = deviceId;
    return waitFor(call.answer.future());
  }
  void observeDevices(QObject* context, std::function<void()> onChange) const override {
    observers.push_back({QPointer<QObject>(context), std::move(onChange)});
  }
  // Tells the observers that devices or aliases changed.
  void changed() const {
    for (const auto& [context, fn] : observers) {
      if (context) fn();
    }
  }

  std::vector<bridge::RemoteDeviceModel> devices;
  std::map<QString, QString> aliases;
  QString localId = QStringLiteral("this-machine");
  bridge::ZVDeviceHardwareInfo hardware;
  std::deque<PendingAccount<account::AccountResult<void>>> renames;
  std::vector<std::pair<std::optional<QString>, QString>> previous;
  std::deque<PendingAccount<account::DeviceManagementResult>> deletions;
  std::deque<Pending<peer_rpc::RemoteDiagInfoResponse>> probes;
  mutable std::vector<std::pair<QPointer<QObject>, std::function<void()>>> observers;
};

inline peer_rpc::RemoteTerminalResponse termReply(const QString& cwd, const QString& out = {}, const QString& err = {},
                                                  int exitCode = 0, qint64 ms = 12) {
  return {out, err, exitCode, cwd, ms};
}

}  // namespace zv::app::tools_sheets::testing
