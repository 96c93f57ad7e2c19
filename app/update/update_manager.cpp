#include "app/update/update_manager.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QStandardPaths>
#include <QUuid>

#include "app/update/install_location.hpp"
#include "app/update/release_settings.hpp"
#include "app/update/update_texts.hpp"

namespace zv::app::update {
namespace {

const QString kBundleFileName = QStringLiteral("ZVRemote-linux.tar.gz");

// A new folder "zvremote-update-<UUID>" in parent, for this user only; the system's text when it cannot be made.
std::expected<QString, QString> makeWorkFolder(const QString& parent) {
  if (!QDir().mkpath(parent)) return std::unexpected(QStringLiteral("%1: %2").arg(parent, QString::fromLocal8Bit(std::strerror(errno))));
  const QString folder = parent + QStringLiteral("/zvremote-update-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
    return std::unexpected(QStringLiteral("%1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
  }
  return folder;
}

}  // namespace

UpdateEnvironment programUpdateEnvironment(const QString& programPath) {
  UpdateEnvironment env;
  env.updateBase = QUrl(QString::fromUtf8(release::kUpdateBaseURL), QUrl::StrictMode);
  env.releaseKey = bundle::publicKeyFromHex(release::kPublicKeyHex);
  env.running = bridge::BundleVersion::current();
  env.installRoot = bundleInstallRoot(programPath);
  env.packageManaged = !env.installRoot && installedByPackageManager(programPath);
  env.cacheFolder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/zvremote");
  env.downloadsFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  env.processId = QCoreApplication::applicationPid();
  return env;
}

ZVAppUpdateManager::ZVAppUpdateManager(UpdateEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {}

ZVAppUpdateManager::~ZVAppUpdateManager() {
  // The tasks first, then the preparation thread (a result it still posts is dropped with this object), then the
  // transfer, so that nothing of an attempt runs on; the folder of an attempt under way goes with it (not one
  // handed to the swap, nor one that holds a bundle shown for a manual installation).
  tasks_.cancelAll();
  preparation_.close();
  download_.reset();
  if (currentAttempt_ != 0 && activeWorkDir_) removeWorkFolder(*activeWorkDir_);
}

void ZVAppUpdateManager::checkForUpdatesOnLaunchIfNeeded() {
  if (hasPerformedInitialSilentCheck_) return;
  hasPerformedInitialSilentCheck_ = true;
  tasks_.spawn(this, &ZVAppUpdateManager::runLaunchCheck);
}

QCoro::Task<> ZVAppUpdateManager::runLaunchCheck(support::TaskGuard<ZVAppUpdateManager> self) {
  co_await self.sleep(kLaunchCheckDelay);
  if (!self) co_return;
  self->checkForUpdates(true);
}

void ZVAppUpdateManager::startUpdate() {
  // The package manager's files are replaced by the package manager only.
  if (!latest_.get() || route() != UpdateRoute::inApp) return;
  const ZVAvailableUpdateInfo info = *latest_.get();
  if (isBusy(state_.get())) return;
  const auto folder = makeWorkFolder(workFolderParent(env_.installRoot, env_.cacheFolder));
  if (!folder) {
    state_.set(states::Failed{texts::workFolderFailedPrefix() + folder.error()});
    return;
  }
  activeWorkDir_ = *folder;
  const std::uint64_t attempt = ++lastAttempt_;
  currentAttempt_ = attempt;

  DownloadRequest request;
  request.url = downloadRequestURL(info);
  request.destination = *folder + u'/' + kBundleFileName;
  request.expectedSizeFallback = info.sizeBytes;
  request.maxBytes = info.sizeBytes > 0 ? info.sizeBytes : kMaxBundleBytes;
  request.extraCAs = env_.extraCAs;
  state_.set(states::Downloading{info, 0, 0, info.sizeBytes});

  const QPointer<ZVAppUpdateManager> self(this);
  auto onProgress = [self, attempt, info](std::int64_t written, std::int64_t total) {
    if (self) self->handleDownloadProgress(attempt, info, written, total);
  };
  // Always later, as its own event: a cancellation reports from inside cancelDownload().
  auto onComplete = [self, attempt, info, workFolder = *folder](const DownloadResult& result) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, attempt, info, workFolder, result] {
          if (self) self->handleDownloadFinished(attempt, info, workFolder, result);
        },
        Qt::QueuedConnection);
  };
  download_ = std::make_unique<BundleDownload>(std::move(request), std::move(onProgress), std::move(onComplete));
  download_->start();
}

void ZVAppUpdateManager::handleDownloadProgress(std::uint64_t attempt, const ZVAvailableUpdateInfo& info,
                                                std::int64_t written, std::int64_t total) {
  if (attempt != currentAttempt_ || !std::holds_alternative<states::Downloading>(state_.get())) return;
  state_.set(downloadingState(info, written, total));
}

void ZVAppUpdateManager::handleDownloadFinished(std::uint64_t attempt, const ZVAvailableUpdateInfo& info,
                                                const QString& workFolder, const DownloadResult& result) {
  // A cancelled attempt's completion: the attempt that runs now, if any, is not its business.
  if (attempt != currentAttempt_) return;
  download_.reset();
  if (!result) {
    if (result.error().code == error_code::kCancelled) {
      endAttempt(workFolder);
      state_.set(states::Available{info});
    } else {
      failAttempt(workFolder, texts::downloadFailedPrefix() + result.error().description, result.error());
    }
    return;
  }
  tasks_.spawn(this, &ZVAppUpdateManager::runVerification, attempt, info, *result, workFolder);
}

void ZVAppUpdateManager::cancelDownload() {
  currentAttempt_ = 0;
  if (download_) {
    download_->cancel();
    download_.reset();
  }
  if (activeWorkDir_) {
    removeWorkFolder(*activeWorkDir_);
    activeWorkDir_.reset();
  }
  if (latest_.get()) {
    state_.set(states::Available{*latest_.get()});
  } else {
    state_.set(states::Idle{});
  }
}

void ZVAppUpdateManager::openPackage() {
  const auto& offer = latest_.get();
  if (offer && !offer->packageURL.isEmpty() && env_.openUrl) env_.openUrl(offer->packageURL);
}

void ZVAppUpdateManager::failAttempt(const QString& workFolder, const QString& text, const UpdateError& error) {
  if (env_.log) {
    env_.log(texts::attemptFailedLog(error.code, text, error.detail));
  }
  endAttempt(workFolder);
  state_.set(states::Failed{text});
}

void ZVAppUpdateManager::endAttempt(const QString& workFolder) {
  removeWorkFolder(workFolder);
  if (activeWorkDir_ == workFolder) activeWorkDir_.reset();
  currentAttempt_ = 0;
}

void ZVAppUpdateManager::removeWorkFolder(const QString& folder) { QDir(folder).removeRecursively(); }

}  // namespace zv::app::update
