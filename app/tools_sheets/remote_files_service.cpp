#include "app/tools_sheets/remote_files_service.hpp"

#include "app/bridge/core_service.hpp"

namespace zv::app::tools_sheets {
namespace {

// Plain forwards, no coroutines of their own: a call goes on to its end in the bridge even when this object is
// gone, and nothing here is touched after it began.
class CoreRemoteFiles final : public RemoteFilesService {
 public:
  explicit CoreRemoteFiles(bridge::ZVCoreService& core) : core_(core) {}

  bridge::RemoteDeviceModel currentRecord(const bridge::RemoteDeviceModel& device) const override {
    return currentRecordIn(core_, device);
  }
  QString displayTitle(const bridge::RemoteDeviceModel& device) const override { return core_.displayTitle(device); }
  QCoro::Task<PeerRpcResult<peer_rpc::RemoteFSListResponse>> listRemoteDirectory(QString deviceId,
                                                                                 std::optional<QString> path) override {
    return core_.listRemoteDirectory(std::move(deviceId), std::move(path));
  }
  QCoro::Task<PeerRpcResult<bridge::ZVDownloadedFile>> downloadRemoteFileData(
      QString deviceId, QString deviceName, QString remotePath, std::int64_t expectedSize,
      std::function<void(double)> onProgress) override {
    return core_.downloadRemoteFileData(std::move(deviceId), std::move(deviceName), std::move(remotePath),
                                        expectedSize, std::move(onProgress));
  }
  void recordDownloadedFile(const QString& fileName, const QString& deviceName, std::int64_t size,
                            const QString& remotePath) override {
    core_.recordDownloadedFile(fileName, deviceName, size, remotePath);
  }
  void announce(const QString& title, const QString& detail) override { core_.inbox.pushNotification(title, detail); }
  QCoro::Task<PeerRpcResult<peer_rpc::RemoteFSUploadResponse>> uploadFileToRemote(
      QString deviceId, QString deviceName, QString remoteDir, QString fileName,
      std::shared_ptr<bridge::UploadSource> source, std::function<void(double)> onProgress) override {
    return core_.uploadFileToRemote(std::move(deviceId), std::move(deviceName), std::move(remoteDir),
                                    std::move(fileName), std::move(source), std::move(onProgress));
  }
  QCoro::Task<PeerRpcResult<std::monostate>> createRemoteFolder(QString deviceId, QString dirPath,
                                                                QString folderName) override {
    return core_.createRemoteFolder(std::move(deviceId), std::move(dirPath), std::move(folderName));
  }

 private:
  bridge::ZVCoreService& core_;
};

}  // namespace

std::unique_ptr<RemoteFilesService> coreRemoteFiles(bridge::ZVCoreService& core) {
  return std::make_unique<CoreRemoteFiles>(core);
}

}  // namespace zv::app::tools_sheets
