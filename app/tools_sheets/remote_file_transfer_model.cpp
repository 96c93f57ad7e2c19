#include "app/tools_sheets/remote_file_transfer_model.hpp"

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include "app/tools_sheets/local_files.hpp"
#include "app/tools_sheets/remote_files_texts.hpp"

namespace zv::app::tools_sheets {

RemoteFileTransferModel::RemoteFileTransferModel(RemoteFilesService& service, FileDialogs& dialogs,
                                                 RemoteDownloads& downloads, bridge::RemoteDeviceModel device,
                                                 QObject* parent)
    : QObject(parent), service_(service), dialogs_(dialogs), downloads_(downloads), device_(std::move(device)) {
  const auto view = [this](const auto&) { updateView(); };
  currentCwd.observe(this, view);
  items.observe(this, view);
  isLoading.observe(this, view);
  transfer.observe(this, view);
  statusMessage.observe(this, view);
  errorMessage.observe(this, view);
  updateView();
}

RemoteFileTransferModel::~RemoteFileTransferModel() { close(); }

void RemoteFileTransferModel::close() {
  closed_ = true;
  tasks_.cancelAll();
}

QString RemoteFileTransferModel::deviceTitle() const { return service_.displayTitle(device()); }

void RemoteFileTransferModel::start() { loadFolder(std::nullopt); }

void RemoteFileTransferModel::loadFolder(std::optional<QString> path) {
  tasks_.spawn(this, &RemoteFileTransferModel::listFolder, std::move(path));
}

void RemoteFileTransferModel::refresh() {
  if (isLoading.get()) return;
  const QString cwd = currentCwd.get();
  loadFolder(cwd.isEmpty() ? std::nullopt : std::optional<QString>(cwd));
}

void RemoteFileTransferModel::openItem(const peer_rpc::RemoteFSItem& item) {
  if (isLoading.get()) return;
  if (item.is_dir) {
    loadFolder(item.path);
  } else {
    downloadFile(item);
  }
}

void RemoteFileTransferModel::downloadFile(const peer_rpc::RemoteFSItem& item) {
  if (isLoading.get() || item.is_dir || closed_) return;
  if (downloads_.isFull()) {
    errorMessage.set(texts::tooManyDownloads(downloads_.running()));
    return;
  }
  changeBusy(+1);
  errorMessage.set(std::nullopt);
  const std::uint64_t id = beginTransfer(texts::downloading(item.name));
  const bridge::RemoteDeviceModel d = device();
  DownloadRequest request{d.device_id, service_.displayTitle(d), item.path, item.size_bytes};
  downloads_.start(request, progressOf(id), this,
                   [this, id, request](PeerRpcResult<bridge::ZVDownloadedFile>& reply) {
                     return takeDownload(id, request, reply);
                   });
}

bool RemoteFileTransferModel::takeDownload(std::uint64_t id, const DownloadRequest& request,
                                           PeerRpcResult<bridge::ZVDownloadedFile>& reply) {
  if (closed_) return false;
  endTransfer(id);
  changeBusy(-1);
  if (!reply) {
    statusMessage.set(std::nullopt);
    errorMessage.set(reply.error().errorDescription());
    return true;
  }
  exportedFile_ = reply->data;
  exportedFileName.set(saveFileName(reply->fileName));
  statusMessage.set(texts::chooseSaveLocation());
  tasks_.spawn(this, &RemoteFileTransferModel::offerSave, QPointer<RemoteDownloads>(&downloads_), request,
               std::move(*reply));
  return true;
}

void RemoteFileTransferModel::chooseFileToUpload() {
  if (!canWrite.get()) return;
  tasks_.spawn(this, &RemoteFileTransferModel::runPickAndImport);
}

void RemoteFileTransferModel::importFile(const QString& path) {
  if (!canWrite.get()) return;
  tasks_.spawn(this, &RemoteFileTransferModel::runImport, path);
}

void RemoteFileTransferModel::askForNewFolder() {
  if (canWrite.get()) showNewFolderPrompt.set(true);
}

void RemoteFileTransferModel::confirmNewFolder() {
  const QString name = newFolderName.get().trimmed();
  cancelNewFolder();
  if (!name.isEmpty()) tasks_.spawn(this, &RemoteFileTransferModel::runCreateFolder, name);
}

void RemoteFileTransferModel::cancelNewFolder() {
  newFolderName.set(QString());
  showNewFolderPrompt.set(false);
}

QCoro::Task<> RemoteFileTransferModel::listFolder(Guard self, std::optional<QString> path) {
  const std::uint64_t attempt = ++self->listingAttempt_;
  self->listingRunning_ = true;
  self->errorMessage.set(std::nullopt);
  self->updateLoading();
  auto reply = co_await self->service_.listRemoteDirectory(self->device().device_id, std::move(path));
  // A newer listing owns the folder and the loading state now.
  if (!self || attempt != self->listingAttempt_) co_return;
  if (reply) {
    self->currentCwd.set(reply->cwd);
    self->parentPath.set(reply->parent_path);
    self->items.set(std::move(reply->items));
    self->shortcuts.set(std::move(reply->shortcuts));
  } else {
    self->errorMessage.set(reply.error().errorDescription());
  }
  self->listingRunning_ = false;
  self->updateLoading();
}

QCoro::Task<> RemoteFileTransferModel::offerSave(Guard self, QPointer<RemoteDownloads> downloads,
                                                 DownloadRequest request, bridge::ZVDownloadedFile file) {
  const QString name = self->exportedFileName.get();
  const std::optional<QString> path = co_await self->dialogs_.chooseSavePath(name);
  if (!self) {
    // The sheet went away under its save dialog: the file is not lost with it.
    if (downloads) downloads->keep(request, file);
    co_return;
  }
  if (!path) co_return;
  if (const auto written = saveWholeFile(*path, file.data); !written) {
    self->errorMessage.set(texts::saveFailed(written.error()));
    co_return;
  }
  self->statusMessage.set(texts::saved(name));
  self->service_.recordDownloadedFile(file.fileName, request.deviceName, file.data.size(), request.remotePath);
}

QCoro::Task<> RemoteFileTransferModel::runPickAndImport(Guard self) {
  const std::optional<QString> path = co_await self->dialogs_.chooseFileToUpload();
  if (!self || !path) co_return;
  co_await runImport(self, *path);
}

QCoro::Task<> RemoteFileTransferModel::runImport(Guard self, QString path) {
  self->changeBusy(+1);
  self->errorMessage.set(std::nullopt);
  // The size is checked before a byte is read, and the file goes out one chunk at a time.
  const auto source = openUploadFile(path);
  if (!source || (*source)->size() > kUploadLimit) {
    self->errorMessage.set(source ? texts::uploadTooLarge() : source.error());
    self->changeBusy(-1);
    co_return;
  }
  const QString fileName = QFileInfo(path).fileName();
  const std::uint64_t id = self->beginTransfer(texts::uploading(fileName));
  const bridge::RemoteDeviceModel device = self->device();
  auto reply = co_await self->service_.uploadFileToRemote(device.device_id, self->service_.displayTitle(device),
                                                           self->currentCwd.get(), fileName, *source,
                                                           self->progressOf(id));
  if (!self) co_return;
  self->endTransfer(id);
  if (!reply) {
    self->statusMessage.set(std::nullopt);
    self->errorMessage.set(reply.error().errorDescription());
    self->changeBusy(-1);
    co_return;
  }
  self->statusMessage.set(texts::uploaded(lastPathComponent(reply->saved_path)));
  co_await listFolder(self, self->currentCwd.get());
  if (!self) co_return;
  self->changeBusy(-1);
}

QCoro::Task<> RemoteFileTransferModel::runCreateFolder(Guard self, QString name) {
  auto reply = co_await self->service_.createRemoteFolder(self->device().device_id, self->currentCwd.get(), name);
  if (!self) co_return;
  if (!reply) {
    self->errorMessage.set(reply.error().errorDescription());
    co_return;
  }
  self->statusMessage.set(texts::folderCreated(name));
  co_await listFolder(self, self->currentCwd.get());
}

std::uint64_t RemoteFileTransferModel::beginTransfer(const QString& caption) {
  const std::uint64_t id = ++transferAttempt_;
  transfers_[id] = TransferProgress{caption, 0.02};
  publishTransfer();
  return id;
}

void RemoteFileTransferModel::endTransfer(std::uint64_t id) {
  transfers_.erase(id);
  publishTransfer();
}

std::function<void(double)> RemoteFileTransferModel::progressOf(std::uint64_t id) {
  return [self = QPointer<RemoteFileTransferModel>(this), id](double fraction) {
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(), [self, id, fraction] { if (self) self->applyProgress(id, fraction); }, Qt::QueuedConnection);
  };
}

void RemoteFileTransferModel::applyProgress(std::uint64_t id, double fraction) {
  const auto it = transfers_.find(id);
  if (it == transfers_.end()) return;
  it->second.fraction = fraction;
  publishTransfer();
}

void RemoteFileTransferModel::publishTransfer() {
  transfer.set(transfers_.empty() ? std::nullopt : std::optional<TransferProgress>(transfers_.rbegin()->second));
}

void RemoteFileTransferModel::changeBusy(int delta) {
  busy_ += delta;
  updateLoading();
}

void RemoteFileTransferModel::updateLoading() { isLoading.set(listingRunning_ || busy_ > 0); }

void RemoteFileTransferModel::updateView() {
  banner.set(bannerFor(transfer.get(), errorMessage.get(), statusMessage.get()));
  body.set(bodyFor(isLoading.get(), items.get().empty(), !currentCwd.get().isEmpty(), errorMessage.get().has_value()));
  canWrite.set(canWriteInto(currentCwd.get(), isLoading.get()));
  folderLabel.set(folderText(currentCwd.get(), isLoading.get()));
}

}  // namespace zv::app::tools_sheets
