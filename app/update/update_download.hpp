#pragma once
// The download of an offered bundle into the work folder: one request on a network session of its own (no cache,
// no cookies kept), the offer's version and digest in its query, redirects only as safe as the first address,
// 30 s without data or 300 s in all, and never more bytes than the offer's size (nor than kMaxBundleBytes). The
// bytes go to a file only this user can read as they arrive, through a bounded read buffer, so memory does not
// grow with the download; it does not start without the free space for what it expects, and its file is removed
// whenever it does not succeed. Progress goes out at most every 0.08 s, and always when the expected total is
// reached; the completion comes exactly once. Main thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

#include <QFile>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#include "app/support/uptime.hpp"
#include "app/update/update_error.hpp"
#include "app/update/update_state.hpp"

class QNetworkReply;

namespace zv::app::update {

// What the network layer may hold of a download that has not been written yet.
inline constexpr qint64 kDownloadReadBufferBytes = 256 * 1024;

// Which progress reports are passed on: one when 0.08 s have gone by since the last passed on, or when the total
// is reached. The total is the announced length, or the fallback when none is announced.
class ProgressThrottle {
 public:
  explicit ProgressThrottle(std::int64_t expectedSizeFallback) : fallback_(expectedSizeFallback) {}
  // The total to report with written bytes, or none when this report is dropped.
  std::optional<std::int64_t> pass(double uptimeSeconds, std::int64_t written, std::int64_t announcedTotal);

 private:
  std::int64_t fallback_;
  double lastPassed_ = 0;
};

// The downloading state a passed report makes: the total, or the offer's size, or 1; the fraction within 0..1.
states::Downloading downloadingState(const ZVAvailableUpdateInfo& info, std::int64_t written, std::int64_t total);
// The offer's address with the query items "v" (version-build) and "sha" (the digest's first 12 characters, left
// out when the digest is empty) after those it has.
QUrl downloadRequestURL(const ZVAvailableUpdateInfo& info);

struct DownloadRequest {
  QUrl url;
  QString destination;  // replaced when it exists
  std::int64_t expectedSizeFallback = 0;
  std::int64_t maxBytes = kMaxBundleBytes;  // never more than kMaxBundleBytes
  QList<QSslCertificate> extraCAs;
};

// The file downloaded, or why not (code error_code::kCancelled for a cancellation).
using DownloadResult = std::expected<QString, UpdateError>;

class BundleDownload : public QObject {
  Q_OBJECT

 public:
  using Progress = std::function<void(std::int64_t written, std::int64_t total)>;
  using Completion = std::function<void(const DownloadResult&)>;

  BundleDownload(DownloadRequest request, Progress onProgress, Completion onComplete,
                 std::function<double()> uptime = &support::systemUptime);
  // Ends a running transfer without a completion; its file goes.
  ~BundleDownload() override;

  void start();
  // Ends the transfer; the completion (a cancellation) is called from here.
  void cancel();

 private:
  void handleMetaData();
  void handleReadyRead();
  void handleFinished();
  // The transfer's failure as the user reads it, once the reply has ended with an error.
  UpdateError transferError() const;
  // Ends the transfer with this failure once it is decided here (status, size, time, space, file).
  void abortWith(UpdateError error);
  // A failure when fewer than bytes are free where the file goes.
  std::optional<UpdateError> lacksSpaceFor(std::int64_t bytes) const;
  void finish(const DownloadResult& result);

  DownloadRequest request_;
  Progress onProgress_;
  Completion onComplete_;
  std::function<double()> uptime_;
  ProgressThrottle throttle_;
  QNetworkAccessManager network_;
  QNetworkReply* reply_ = nullptr;
  QFile file_;
  QTimer resourceTimer_;
  std::int64_t written_ = 0;
  std::optional<UpdateError> decided_;
  bool cancelled_ = false;
  bool finished_ = false;
};

}  // namespace zv::app::update
