#pragma once
// The device inspector of one device of the account: its current record and texts, the alias of a computer,
// the rename and removal of a phone or tablet, and the running state a computer reports of itself. Main thread.
//
// Every probe has an attempt number: only the newest one writes its reply or error and ends the probing, so a
// late answer never replaces a newer one. A rename the server refuses comes back as the old name (the account
// puts it back) and as a message here.
#include <cstdint>
#include <optional>

#include <QObject>

#include "app/bridge/remote_device_model.hpp"
#include "app/support/property.hpp"
#include "app/support/task.hpp"
#include "app/tools_sheets/device_inspector_rules.hpp"
#include "app/tools_sheets/device_texts.hpp"
#include "app/tools_sheets/remote_tools_service.hpp"

namespace zv::app::tools_sheets {

class DeviceInspectorModel : public QObject {
  Q_OBJECT

 public:
  // service must outlive the model.
  DeviceInspectorModel(DeviceInspectorService& service, bridge::RemoteDeviceModel device, QObject* parent = nullptr);
  ~DeviceInspectorModel() override;
  // Ends the model's tasks; calls already made run to their end in the bridge and the account.
  void close();

  // The device's current record and shown name, following the device list.
  support::Property<bridge::RemoteDeviceModel> record;
  support::Property<QString> shownName;

  support::Property<QString> aliasInput;
  support::Property<bool> isRenamingMobile{false};
  support::Property<QString> mobileRenameDraft;
  support::Property<bool> showDeleteConfirm{false};
  support::Property<bool> isDeleting{false};
  support::Property<std::optional<QString>> actionError;
  support::Property<std::optional<QString>> renameError;
  support::Property<std::optional<peer_rpc::RemoteDiagInfoResponse>> remoteDiag;
  support::Property<bool> isProbing{false};
  support::Property<std::optional<QString>> probeError;

  // The texts of the current record.
  InspectorLayout layout() const { return layoutFor(record.get()); }
  bool isThisMachine() const;
  bool showsRunningState() const;
  ProbeRows probeRows() const;
  std::optional<QString> hardwareText(HardwareText which) const;
  QString systemText() const;
  QString clientVersion() const;
  // The header's caption: model and chip, or the system.
  QString headerCaption() const;

  // Each time the sheet shows.
  void appear();
  // The alias field's Return; "完成" of the form runs it, then closes.
  void saveAlias();
  void beginMobileRename();
  void cancelMobileRename();
  void commitMobileRename();
  // "完成" of either layout: saves what is being edited, then asks to close.
  void finish();
  // "删除设备", then the confirmation's answer.
  void askToDelete();
  void confirmDelete();
  void cancelDelete() { showDeleteConfirm.set(false); }
  void probeDiagnostics();

 signals:
  void closeRequested();

 private:
  using Guard = support::TaskGuard<DeviceInspectorModel>;
  static QCoro::Task<> runRename(Guard self, QString deviceId, QString name);
  static QCoro::Task<> runDelete(Guard self, QString deviceId);
  static QCoro::Task<> runProbe(Guard self);
  void followDevices();
  void rename(const QString& deviceId, const QString& name);

  DeviceInspectorService& service_;
  const bridge::RemoteDeviceModel device_;
  std::uint64_t probeAttempt_ = 0;
  std::uint64_t renameAttempt_ = 0;
  support::TaskSet tasks_;
};

}  // namespace zv::app::tools_sheets
