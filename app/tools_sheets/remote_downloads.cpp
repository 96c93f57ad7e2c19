#include "app/tools_sheets/remote_downloads.hpp"

#include "app/tools_sheets/local_files.hpp"
#include "app/tools_sheets/remote_files_rules.hpp"
#include "app/tools_sheets/remote_files_texts.hpp"

namespace zv::app::tools_sheets {

RemoteDownloads::RemoteDownloads(RemoteFilesService& service, std::function<QString()> receiveFolder, QObject* parent)
    : QObject(parent), service_(service), receiveFolder_(std::move(receiveFolder)) {}

RemoteDownloads::~RemoteDownloads() { tasks_.cancelAll(); }

void RemoteDownloads::start(DownloadRequest request, std::function<void(double)> onProgress, QObject* receiver,
                            Handover handover) {
  if (isFull()) return;
  ++running_;
  tasks_.spawn(this, &RemoteDownloads::run, std::move(request), std::move(onProgress), QPointer<QObject>(receiver),
               std::move(handover));
}

QCoro::Task<> RemoteDownloads::run(Guard self, DownloadRequest request, std::function<void(double)> onProgress,
                                   QPointer<QObject> receiver, Handover handover) {
  auto reply = co_await self->service_.downloadRemoteFileData(request.deviceId, request.deviceName,
                                                                request.remotePath, request.expectedSize,
                                                                std::move(onProgress));
  if (!self) co_return;
  --self->running_;
  if (receiver && handover(reply)) co_return;
  if (!reply) {
    self->service_.announce(texts::downloadFailedTitle(),
                             texts::downloadFailed(request.deviceName, lastPathComponent(request.remotePath),
                                                   reply.error().errorDescription()));
    co_return;
  }
  self->keep(request, *reply);
}

void RemoteDownloads::keep(const DownloadRequest& request, const bridge::ZVDownloadedFile& file) {
  const QString name = saveFileName(file.fileName);
  auto written = freePathIn(receiveFolder_(), name);
  if (written) {
    if (auto saved = saveWholeFile(*written, file.data); !saved) written = std::unexpected(saved.error());
  }
  if (!written) {
    service_.announce(texts::downloadFailedTitle(), texts::notKept(request.deviceName, name, written.error()));
    return;
  }
  service_.recordDownloadedFile(file.fileName, request.deviceName, file.data.size(), request.remotePath);
}

}  // namespace zv::app::tools_sheets
