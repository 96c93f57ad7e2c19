#pragma once
// What the file-transfer sheet asks of the engine bridge, so that its model runs on a scripted double in tests;
// coreRemoteFiles gives the real one over the core service.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include <QCoro/QCoroTask>

#include "app/bridge/peer_rpc_error.hpp"
#include "app/bridge/remote_device_model.hpp"
#include "app/peer_rpc/peer_rpc_records.hpp"
#include "app/bridge/service_records.hpp"
#include "app/tools_sheets/device_records.hpp"

namespace zv::app::bridge {
class ZVCoreService;
}

namespace zv::app::tools_sheets {

template <class T>
using PeerRpcResult = bridge::PeerRpcResult<T>;

class RemoteFilesService : public DeviceRecords {
 public:
  virtual QCoro::Task<PeerRpcResult<peer_rpc::RemoteFSListResponse>> listRemoteDirectory(
      QString deviceId, std::optional<QString> path) = 0;
  virtual QCoro::Task<PeerRpcResult<bridge::ZVDownloadedFile>> downloadRemoteFileData(
      QString deviceId, QString deviceName, QString remotePath, std::int64_t expectedSize,
      std::function<void(double)> onProgress) = 0;
  virtual void recordDownloadedFile(const QString& fileName, const QString& deviceName, std::int64_t size,
                                    const QString& remotePath) = 0;
  // A notification in the application's list.
  virtual void announce(const QString& title, const QString& detail) = 0;
  virtual QCoro::Task<PeerRpcResult<peer_rpc::RemoteFSUploadResponse>> uploadFileToRemote(
      QString deviceId, QString deviceName, QString remoteDir, QString fileName,
      std::shared_ptr<bridge::UploadSource> source, std::function<void(double)> onProgress) = 0;
  virtual QCoro::Task<PeerRpcResult<std::monostate>> createRemoteFolder(QString deviceId, QString dirPath,
                                                                        QString folderName) = 0;
};

// The bridge's calls themselves; core must outlive the returned object.
std::unique_ptr<RemoteFilesService> coreRemoteFiles(bridge::ZVCoreService& core);

}  // namespace zv::app::tools_sheets
