#pragma once
// Doubles for the file-transfer sheet's tests: a bridge whose every call waits until the test answers it, in any
// order, and dialogs whose answers the test gives. Header only, main thread.
#include <deque>
#include <memory>
#include <optional>

#include "app/support/one_shot.hpp"
#include "app/tools_sheets/file_dialogs.hpp"
#include "app/tools_sheets/remote_files_service.hpp"

namespace zv::app::tools_sheets::testing {

// One waiting call: what it asked, and the answer the test gives it.
template <class Reply>
struct Pending {
  QString what;
  std::int64_t size = 0;                  // uploads: the source's size; downloads: the expected size
  std::function<void(double)> onProgress;  // transfers
  std::shared_ptr<bridge::UploadSource> source;
  support::Promise<PeerRpcResult<Reply>> answer;
};

template <class Reply>
QCoro::Task<PeerRpcResult<Reply>> waitFor(support::Future<PeerRpcResult<Reply>> future) {
  auto reply = co_await future;
  co_return reply ? std::move(*reply) : std::unexpected(bridge::ZVPeerRpcError::disconnected());
}

class ScriptedRemoteFiles final : public RemoteFilesService {
 public:
  struct Record {
    QString fileName;
    QString deviceName;
    std::int64_t size;
    QString remotePath;
  };

  bridge::RemoteDeviceModel currentRecord(const bridge::RemoteDeviceModel& device) const override { return device; }
  QString displayTitle(const bridge::RemoteDeviceModel& device) const override { return device.device_name; }
  QCoro::Task<PeerRpcResult<peer_rpc::RemoteFSListResponse>> listRemoteDirectory(QString,
                                                                                 std::optional<QString> path) override {
    auto& call = lists.emplace_back();
    call.what = path.value_or(QStringLiteral("<default>"));
    return waitFor(call.answer.future());
  }
  QCoro::Task<PeerRpcResult<bridge::ZVDownloadedFile>> downloadRemoteFileData(
      QString, QString, QString remotePath, std::int64_t expectedSize,
      std::function<void(double)> onProgress) override {
    auto& call = downloads.emplace_back();
    call.what = remotePath;
    call.size = expectedSize;
    call.onProgress = std::move(onProgress);
    return waitFor(call.answer.future());
  }
  void recordDownloadedFile(const QString& fileName, const QString& deviceName, std::int64_t size,
                            const QString& remotePath) override {
    records.push_back({fileName, deviceName, size, remotePath});
  }
  void announce(const QString& title, const QString& detail) override { notices.push_back(title + "|" + detail); }
  QCoro::Task<PeerRpcResult<peer_rpc::RemoteFSUploadResponse>> uploadFileToRemote(
      QString, QString, QString remoteDir, QString fileName, std::shared_ptr<bridge::UploadSource> source,
      std::function<void(double)> onProgress) override {
    auto& call = uploads.emplace_back();
    call.what = remoteDir + QStringLiteral("|") + fileName;
    call.size = source->size();
    call.source = std::move(source);
    call.onProgress = std::move(onProgress);
    return waitFor(call.answer.future());
  }
  QCoro::Task<PeerRpcResult<std::monostate>> createRemoteFolder(QString, QString dirPath,
                                                                QString folderName) override {
    auto& call = folders.emplace_back();
    call.what = dirPath + QStringLiteral("|") + folderName;
    return waitFor(call.answer.future());
  }

  // deques: answering a call may add another without moving the waiting ones.
  std::deque<Pending<peer_rpc::RemoteFSListResponse>> lists;
  std::deque<Pending<bridge::ZVDownloadedFile>> downloads;
  std::deque<Pending<peer_rpc::RemoteFSUploadResponse>> uploads;
  std::deque<Pending<std::monostate>> folders;
  std::vector<Record> records;
  std::vector<QString> notices;
};

class ScriptedFileDialogs final : public FileDialogs {
 public:
  support::Future<QString> chooseSavePath(const QString& suggestedName) override {
    suggestedNames.push_back(suggestedName);
    saves.emplace_back();
    return saves.back().future();
  }
  support::Future<QString> chooseFileToUpload() override {
    picks.emplace_back();
    return picks.back().future();
  }

  std::vector<QString> suggestedNames;
  // Resolve to answer, drop (cancelSave) to cancel.
  std::deque<support::Promise<QString>> saves;
  std::deque<support::Promise<QString>> picks;
  void cancelSave() {
    support::Promise<QString> dropped = std::move(saves.back());
    saves.pop_back();
  }
};

// A listing reply.
inline peer_rpc::RemoteFSListResponse folder(const QString& cwd, std::vector<peer_rpc::RemoteFSItem> items = {},
                                             std::optional<QString> parent = std::nullopt,
                                             std::vector<peer_rpc::RemoteFSShortcut> shortcuts = {}) {
  return {cwd, std::move(parent), std::move(items), std::move(shortcuts)};
}
inline peer_rpc::RemoteFSItem fileItem(const QString& dir, const QString& name, std::int64_t size) {
  return {name, dir + QStringLiteral("/") + name, false, size, 1700000000};
}
inline peer_rpc::RemoteFSItem dirItem(const QString& dir, const QString& name) {
  return {name, dir + QStringLiteral("/") + name, true, 0, 0};
}

}  // namespace zv::app::tools_sheets::testing
