#include "app/update/update_download.hpp"

#include <algorithm>

#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStorageInfo>
#include <QUrlQuery>

#include "app/account/user_error_texts.hpp"
#include "app/support/tls_settings.hpp"
#include "app/update/update_texts.hpp"

namespace zv::app::update {
namespace {

constexpr double kProgressInterval = 0.08;
constexpr int kIdleTimeoutMs = 30 * 1000;
constexpr int kResourceTimeoutMs = 300 * 1000;

UpdateError interrupted(const QString& detail) {
  return {error_code::kInterrupted, texts::downloadInterrupted(), detail};
}

UpdateError oversized(std::int64_t bytes, std::int64_t bound) {
  return {error_code::kIntegrity, texts::integrityFailed(),
          QStringLiteral("the download is %1 bytes, more than the %2 offered").arg(bytes).arg(bound)};
}

}  // namespace

std::optional<std::int64_t> ProgressThrottle::pass(double now, std::int64_t written, std::int64_t announcedTotal) {
  const std::int64_t total = announcedTotal > 0 ? announcedTotal : fallback_;
  if (now - lastPassed_ < kProgressInterval && !(total > 0 && written >= total)) return std::nullopt;
  lastPassed_ = now;
  return total;
}

states::Downloading downloadingState(const ZVAvailableUpdateInfo& info, std::int64_t written, std::int64_t total) {
  const std::int64_t shownTotal = total >= 1 ? total : (info.sizeBytes > 1 ? info.sizeBytes : 1);
  double progress = static_cast<double>(written) / static_cast<double>(shownTotal);
  if (!(progress > 0)) progress = 0;
  if (progress > 1) progress = 1;
  return {info, progress, written, shownTotal};
}

QUrl downloadRequestURL(const ZVAvailableUpdateInfo& info) {
  QUrl url = info.downloadURL;
  QUrlQuery query(url);
  query.addQueryItem(QStringLiteral("v"), info.version + u'-' + info.build);
  if (!info.expectedSHA256.isEmpty()) query.addQueryItem(QStringLiteral("sha"), info.expectedSHA256.left(12));
  url.setQuery(query);
  return url.isValid() ? url : info.downloadURL;
}

BundleDownload::BundleDownload(DownloadRequest request, Progress onProgress, Completion onComplete,
                               std::function<double()> uptime)
    : request_(std::move(request)),
      onProgress_(std::move(onProgress)),
      onComplete_(std::move(onComplete)),
      uptime_(std::move(uptime)),
      throttle_(request_.expectedSizeFallback),
      file_(request_.destination) {
  request_.maxBytes = std::min(request_.maxBytes, kMaxBundleBytes);
  resourceTimer_.setSingleShot(true);
  connect(&resourceTimer_, &QTimer::timeout, this, [this] {
    abortWith({error_code::kInterrupted, texts::downloadTimedOut(), QStringLiteral("no end within 300 s")});
  });
}

BundleDownload::~BundleDownload() {
  if (!reply_) return;
  reply_->disconnect(this);
  reply_->abort();
  reply_->deleteLater();
  if (!finished_) file_.remove();
}

std::optional<UpdateError> BundleDownload::lacksSpaceFor(std::int64_t bytes) const {
  const QStorageInfo storage(QFileInfo(request_.destination).absolutePath());
  if (!storage.isValid() || storage.bytesAvailable() >= bytes - written_) return std::nullopt;
  return UpdateError{error_code::kNoSpace, texts::downloadNoSpace(bytes, storage.bytesAvailable()),
                     storage.rootPath()};
}

void BundleDownload::start() {
  std::optional<UpdateError> refused = lacksSpaceFor(request_.expectedSizeFallback);
  // A private file: the bundle is nobody else's business before it is verified.
  const QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  if (!refused && (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate, kPrivate) || !file_.setPermissions(kPrivate))) {
    refused = UpdateError{file_.error(), file_.errorString(), request_.destination};
  }
  if (refused) {
    // Reported as a transfer's completion would be: after this call returns.
    QTimer::singleShot(0, this, [this, error = *refused] { finish(std::unexpected(error)); });
    return;
  }
  QNetworkRequest request(request_.url);
  request.setSslConfiguration(support::tlsConfiguration(request_.extraCAs));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setTransferTimeout(kIdleTimeoutMs);
  request.setRawHeader("Cache-Control", "no-cache");
  // The bundle is compressed already, and its digest is of these very bytes.
  request.setRawHeader("Accept-Encoding", "identity");
  reply_ = network_.get(request);
  // Unbounded, the reply would hold whatever the network delivers faster than it is written.
  reply_->setReadBufferSize(kDownloadReadBufferBytes);
  connect(reply_, &QNetworkReply::metaDataChanged, this, &BundleDownload::handleMetaData);
  connect(reply_, &QNetworkReply::readyRead, this, &BundleDownload::handleReadyRead);
  connect(reply_, &QNetworkReply::finished, this, &BundleDownload::handleFinished);
  resourceTimer_.start(kResourceTimeoutMs);
}

void BundleDownload::cancel() {
  cancelled_ = true;
  if (reply_) {
    reply_->abort();
  } else {
    finish(std::unexpected(UpdateError{error_code::kCancelled, QStringLiteral("cancelled"), {}}));
  }
}

void BundleDownload::handleMetaData() {
  const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
  if (!length.isValid()) return;
  if (length.toLongLong() > request_.maxBytes) {
    abortWith(oversized(length.toLongLong(), request_.maxBytes));
  } else if (const auto lacking = lacksSpaceFor(length.toLongLong())) {
    abortWith(*lacking);
  }
}

void BundleDownload::handleReadyRead() {
  if (decided_) return;
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
    abortWith({status.toInt(), texts::downloadHttpFailed(status.toInt()), {}});
    return;
  }
  const QByteArray data = reply_->readAll();
  if (written_ + data.size() > request_.maxBytes) {
    abortWith(oversized(written_ + data.size(), request_.maxBytes));
    return;
  }
  if (file_.write(data) != data.size()) {
    abortWith({file_.error(), file_.errorString(), request_.destination});
    return;
  }
  written_ += data.size();
  const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
  if (const auto total = throttle_.pass(uptime_(), written_, length.isValid() ? length.toLongLong() : -1)) {
    onProgress_(written_, *total);
  }
}

void BundleDownload::abortWith(UpdateError error) {
  if (decided_ || finished_) return;
  decided_ = std::move(error);
  if (reply_) reply_->abort();
}

void BundleDownload::handleFinished() {
  resourceTimer_.stop();
  file_.close();
  if (cancelled_) {
    finish(std::unexpected(UpdateError{error_code::kCancelled, QStringLiteral("cancelled"), {}}));
    return;
  }
  if (decided_) {
    finish(std::unexpected(*decided_));
    return;
  }
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
    finish(std::unexpected(UpdateError{status.toInt(), texts::downloadHttpFailed(status.toInt()), {}}));
    return;
  }
  if (reply_->error() != QNetworkReply::NoError) {
    finish(std::unexpected(transferError()));
    return;
  }
  const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
  if (length.isValid() && written_ < length.toLongLong()) {
    finish(std::unexpected(interrupted(QStringLiteral("%1 of %2 bytes").arg(written_).arg(length.toLongLong()))));
    return;
  }
  if (file_.error() != QFileDevice::NoError) {
    finish(std::unexpected(UpdateError{file_.error(), file_.errorString(), request_.destination}));
    return;
  }
  finish(request_.destination);
}

UpdateError BundleDownload::transferError() const {
  // Qt ends an idle transfer as cancelled: no cancellation of ours came, so it is the time-out.
  if (reply_->error() == QNetworkReply::OperationCanceledError) {
    return {reply_->error(), texts::downloadTimedOut(), reply_->errorString()};
  }
  // Once the answer has begun, a lost connection cut the download short; before, the host was not reached.
  if (reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
    return interrupted(reply_->errorString());
  }
  const account::UrlLoadingError transfer{account::urlErrorCode(reply_->error()), reply_->errorString()};
  return {reply_->error(), account::friendlyUserError(account::AppError(transfer)), reply_->errorString()};
}

void BundleDownload::finish(const DownloadResult& result) {
  if (finished_) return;
  finished_ = true;
  // What a failed transfer wrote is of no use, and may be a part of anything.
  if (!result) {
    file_.close();
    file_.remove();
  }
  onComplete_(result);
}

}  // namespace zv::app::update
