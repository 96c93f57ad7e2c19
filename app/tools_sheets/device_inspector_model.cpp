#include "app/tools_sheets/device_inspector_model.hpp"

#include "app/account/device_record.hpp"
#include "app/account/user_error_texts.hpp"
#include "app/tools_sheets/remote_tools_texts.hpp"

namespace zv::app::tools_sheets {

DeviceInspectorModel::DeviceInspectorModel(DeviceInspectorService& service, bridge::RemoteDeviceModel device,
                                           QObject* parent)
    : QObject(parent), service_(service), device_(std::move(device)) {
  followDevices();
  service_.observeDevices(this, [this] { followDevices(); });
}

DeviceInspectorModel::~DeviceInspectorModel() { close(); }

void DeviceInspectorModel::close() { tasks_.cancelAll(); }

void DeviceInspectorModel::followDevices() {
  record.set(service_.currentRecord(device_));
  shownName.set(service_.displayTitle(record.get()));
}

bool DeviceInspectorModel::isThisMachine() const { return record.get().device_id == service_.localDeviceUUID(); }

bool DeviceInspectorModel::showsRunningState() const {
  return probesRunningState(record.get(), service_.localDeviceUUID());
}

ProbeRows DeviceInspectorModel::probeRows() const {
  return probeRowsFor(isProbing.get(), remoteDiag.get().has_value(), probeError.get().has_value());
}

std::optional<QString> DeviceInspectorModel::hardwareText(HardwareText which) const {
  return resolvedHardwareText(record.get(), which, isThisMachine(), service_.localHardware());
}

QString DeviceInspectorModel::systemText() const { return systemVersionText(record.get(), shownName.get()); }

QString DeviceInspectorModel::clientVersion() const {
  return clientVersionText(record.get(), isThisMachine(), service_.localVersionLabel());
}

QString DeviceInspectorModel::headerCaption() const {
  return account::hardwareCardSubtitle(record.get()).value_or(systemText());
}

void DeviceInspectorModel::appear() {
  aliasInput.set(service_.alias(device_.device_id).value_or(QString()));
  mobileRenameDraft.set(shownName.get());
  if (showsRunningState()) probeDiagnostics();
}

void DeviceInspectorModel::saveAlias() {
  const QString alias = aliasInput.get().trimmed();
  const QString id = record.get().device_id;
  // The rename stores the alias itself first, and puts the old one back when the server refuses.
  if (alias.isEmpty()) {
    service_.setAlias(alias, id);
  } else {
    rename(id, alias);
  }
}

void DeviceInspectorModel::beginMobileRename() {
  mobileRenameDraft.set(shownName.get());
  isRenamingMobile.set(true);
}

void DeviceInspectorModel::cancelMobileRename() {
  mobileRenameDraft.set(shownName.get());
  isRenamingMobile.set(false);
}

void DeviceInspectorModel::commitMobileRename() {
  const QString name = mobileRenameDraft.get().trimmed();
  isRenamingMobile.set(false);
  if (name.isEmpty()) {
    mobileRenameDraft.set(shownName.get());
    return;
  }
  rename(record.get().device_id, name);
}

void DeviceInspectorModel::finish() {
  if (layout() == InspectorLayout::computer) {
    saveAlias();
  } else if (isRenamingMobile.get()) {
    commitMobileRename();
  }
  emit closeRequested();
}

void DeviceInspectorModel::askToDelete() {
  if (layout() == InspectorLayout::card && !isThisMachine() && !isDeleting.get()) showDeleteConfirm.set(true);
}

void DeviceInspectorModel::confirmDelete() {
  showDeleteConfirm.set(false);
  if (isDeleting.get()) return;
  tasks_.spawn(this, &DeviceInspectorModel::runDelete, record.get().device_id);
}

void DeviceInspectorModel::probeDiagnostics() { tasks_.spawn(this, &DeviceInspectorModel::runProbe); }

void DeviceInspectorModel::rename(const QString& deviceId, const QString& name) {
  tasks_.spawn(this, &DeviceInspectorModel::runRename, deviceId, name);
}

QCoro::Task<> DeviceInspectorModel::runRename(Guard self, QString deviceId, QString name) {
  const std::uint64_t attempt = ++self->renameAttempt_;
  self->renameError.set(std::nullopt);
  auto result = co_await self->service_.renameRemoteDevice(deviceId, name);
  if (!self || attempt != self->renameAttempt_ || result) co_return;
  // The old alias and name are back in the list: the editors show them again.
  self->aliasInput.set(self->service_.alias(self->device_.device_id).value_or(QString()));
  self->mobileRenameDraft.set(self->shownName.get());
  self->renameError.set(texts::renameFailed(account::friendlyUserError(result.error())));
}

QCoro::Task<> DeviceInspectorModel::runDelete(Guard self, QString deviceId) {
  self->isDeleting.set(true);
  self->actionError.set(std::nullopt);
  auto result = co_await self->service_.deleteRemoteDevice(deviceId);
  if (!self) co_return;
  self->isDeleting.set(false);
  if (result) {
    emit self->closeRequested();
  } else {
    self->actionError.set(removalErrorText(result.error()));
  }
}

QCoro::Task<> DeviceInspectorModel::runProbe(Guard self) {
  const std::uint64_t attempt = ++self->probeAttempt_;
  self->isProbing.set(true);
  self->probeError.set(std::nullopt);
  auto reply = co_await self->service_.fetchRemoteDiagnostics(self->device_.device_id);
  // A newer probe owns the rows and the progress now.
  if (!self || attempt != self->probeAttempt_) co_return;
  if (reply) {
    self->remoteDiag.set(std::move(*reply));
  } else {
    self->probeError.set(peerErrorText(reply.error()));
  }
  self->isProbing.set(false);
}

}  // namespace zv::app::tools_sheets
