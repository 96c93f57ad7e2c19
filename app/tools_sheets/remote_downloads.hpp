#pragma once
// The file sheets' downloads, run here rather than in a sheet, so that closing the sheet does not lose them: a
// download whose sheet is still open hands its file to the sheet (which offers it to the save dialog); one
// whose sheet has gone is kept in the received-files folder, recorded and announced. At most kMaxRunning run at
// once, since each holds its whole file in memory. Made once beside the core service and kept as long. Main
// thread.
#include <cstdint>
#include <functional>

#include <QObject>
#include <QPointer>

#include "app/support/task.hpp"
#include "app/tools_sheets/remote_files_service.hpp"

namespace zv::app::tools_sheets {

struct DownloadRequest {
  QString deviceId;
  QString deviceName;  // as the records and notices name the device
  QString remotePath;
  std::int64_t expectedSize = 0;
};

class RemoteDownloads : public QObject {
 public:
  static constexpr int kMaxRunning = 4;
  // The sheet's part of a finished download; false: the sheet has closed and the file is kept instead.
  using Handover = std::function<bool(PeerRpcResult<bridge::ZVDownloadedFile>& reply)>;

  // service must outlive this; receiveFolder: the received-files folder at the moment a file is kept there.
  RemoteDownloads(RemoteFilesService& service, std::function<QString()> receiveFolder, QObject* parent = nullptr);
  ~RemoteDownloads() override;

  bool isFull() const { return running_ >= kMaxRunning; }
  int running() const { return running_; }
  // Starts a download unless isFull(); its answer goes to handover while receiver lives.
  void start(DownloadRequest request, std::function<void(double)> onProgress, QObject* receiver, Handover handover);
  // Keeps a downloaded file in the received-files folder under a name no other file there has, then records and
  // announces it; a file that cannot be written is announced as lost.
  void keep(const DownloadRequest& request, const bridge::ZVDownloadedFile& file);

 private:
  using Guard = support::TaskGuard<RemoteDownloads>;
  static QCoro::Task<> run(Guard self, DownloadRequest request, std::function<void(double)> onProgress,
                           QPointer<QObject> receiver, Handover handover);

  RemoteFilesService& service_;
  std::function<QString()> receiveFolder_;
  int running_ = 0;
  support::TaskSet tasks_;
};

}  // namespace zv::app::tools_sheets
