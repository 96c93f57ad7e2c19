#pragma once
// The file-transfer sheet of one remote computer: the folder shown with its entries and shortcuts, the banner,
// and the commands that list, download and save, upload, and make a folder there. Main thread.
//
// Every listing and transfer has an attempt number. Only the newest listing applies its answer and ends the
// listing's part of the loading state; a transfer's progress reports count while that transfer runs, so a late
// report never brings back a banner that has gone, and two transfers never write each other's progress.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include "app/bridge/remote_device_model.hpp"
#include "app/peer_rpc/peer_rpc_records.hpp"
#include "app/support/property.hpp"
#include "app/support/task.hpp"
#include "app/tools_sheets/file_dialogs.hpp"
#include "app/tools_sheets/remote_downloads.hpp"
#include "app/tools_sheets/remote_files_rules.hpp"
#include "app/tools_sheets/remote_files_service.hpp"

namespace zv::app::tools_sheets {

class RemoteFileTransferModel : public QObject {
  Q_OBJECT

 public:
  // service, dialogs and downloads must outlive the model.
  RemoteFileTransferModel(RemoteFilesService& service, FileDialogs& dialogs, RemoteDownloads& downloads,
                          bridge::RemoteDeviceModel device, QObject* parent = nullptr);
  ~RemoteFileTransferModel() override;
  // Ends the model's tasks; calls already in the bridge run to their end there, and their answers are dropped,
  // but for downloads, which the downloads object keeps in the received-files folder.
  void close();

  // The host's folder as last listed ("" until a listing succeeded), its parent, entries and shortcuts.
  support::Property<QString> currentCwd;
  support::Property<std::optional<QString>> parentPath;
  support::Property<std::vector<peer_rpc::RemoteFSItem>> items;
  support::Property<std::vector<peer_rpc::RemoteFSShortcut>> shortcuts;
  // A listing, download or upload runs.
  support::Property<bool> isLoading{false};
  // The newest running transfer.
  support::Property<std::optional<TransferProgress>> transfer;
  support::Property<std::optional<QString>> statusMessage;
  support::Property<std::optional<QString>> errorMessage;
  // The safe name the last downloaded file is offered under.
  support::Property<QString> exportedFileName{QStringLiteral("download.bin")};
  // The new-folder prompt and its text.
  support::Property<bool> showNewFolderPrompt{false};
  support::Property<QString> newFolderName;

  // What the view shows, kept current from the state above.
  support::Property<Banner> banner;
  support::Property<Body> body{Body::blank};
  // The path bar's folder text.
  support::Property<QString> folderLabel;
  support::Property<bool> canWrite{false};

  // The bytes of the last download, until the next one replaces them.
  const QByteArray& exportedFile() const { return exportedFile_; }
  // The device's title ("正在读取「…」文件列表...").
  QString deviceTitle() const;

  // The first listing, of the host's default folder.
  void start();
  void loadFolder(std::optional<QString> path);
  void refresh();
  // A tap on a row: a folder opens, a file downloads; nothing while loading.
  void openItem(const peer_rpc::RemoteFSItem& item);
  // Fetches the file, then offers it to the save dialog; recorded once it is saved. With the sheet closed
  // before the file is saved, it is kept in the received-files folder instead.
  void downloadFile(const peer_rpc::RemoteFSItem& item);
  // The file picker, then importFile.
  void chooseFileToUpload();
  // Sends the local file at path into the folder shown, then lists the folder again.
  void importFile(const QString& path);
  void askForNewFolder();
  void confirmNewFolder();
  void cancelNewFolder();
  void clearError() { errorMessage.set(std::nullopt); }

 private:
  using Guard = support::TaskGuard<RemoteFileTransferModel>;
  static QCoro::Task<> listFolder(Guard self, std::optional<QString> path);
  // Takes a finished download while the model is open.
  bool takeDownload(std::uint64_t id, const DownloadRequest& request, PeerRpcResult<bridge::ZVDownloadedFile>& reply);
  static QCoro::Task<> offerSave(Guard self, QPointer<RemoteDownloads> downloads, DownloadRequest request,
                                 bridge::ZVDownloadedFile file);
  static QCoro::Task<> runPickAndImport(Guard self);
  static QCoro::Task<> runImport(Guard self, QString path);
  static QCoro::Task<> runCreateFolder(Guard self, QString name);

  bridge::RemoteDeviceModel device() const { return service_.currentRecord(device_); }
  std::uint64_t beginTransfer(const QString& caption);
  void endTransfer(std::uint64_t id);
  // A progress handler for the bridge: each report is applied by a posted call of its own.
  std::function<void(double)> progressOf(std::uint64_t id);
  void applyProgress(std::uint64_t id, double fraction);
  void publishTransfer();
  void changeBusy(int delta);
  void updateLoading();
  void updateView();

  RemoteFilesService& service_;
  FileDialogs& dialogs_;
  RemoteDownloads& downloads_;
  bool closed_ = false;
  const bridge::RemoteDeviceModel device_;
  QByteArray exportedFile_;
  std::uint64_t listingAttempt_ = 0;
  bool listingRunning_ = false;
  std::uint64_t transferAttempt_ = 0;
  std::map<std::uint64_t, TransferProgress> transfers_;
  // Downloads and uploads running, an upload until the listing after it ended.
  int busy_ = 0;
  support::TaskSet tasks_;
};

}  // namespace zv::app::tools_sheets
