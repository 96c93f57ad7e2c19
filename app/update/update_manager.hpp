#pragma once
// ZVAppUpdateManager: the program's one owner of everything about updates. It publishes the update state and the
// latest offer for the settings window, the main window and the tray menu; checks the release manifest (silently
// 2 s after start, or when asked); downloads the offered bundle into a private work folder; verifies and stages
// it off the main thread; and then either replaces the installed tree in place and restarts (through the quit
// hook the application delegate installs), or shows the verified bundle for a manual installation. Main thread.
//
// Each download is an attempt of its own: a completion, progress or preparation that belongs to an attempt that
// was cancelled (or superseded) changes nothing. The check is in update_check.cpp, the download in
// update_manager.cpp, the verification and installation in update_install.cpp.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "app/bridge/app_version.hpp"
#include "app/support/one_shot.hpp"
#include "app/support/posted_result.hpp"
#include "app/support/property.hpp"
#include "app/support/serial_queue.hpp"
#include "app/support/task.hpp"
#include "app/update/bundle/release_key.hpp"
#include "app/update/install_preparation.hpp"
#include "app/update/update_download.hpp"
#include "app/update/update_state.hpp"

namespace zv::app::update {

struct UpdateEnvironment {
  // The update host (https, no path); an empty or other address makes every check fail as misconfigured.
  QUrl updateBase;
  // Trusted beside the system's store: a test's own CA.
  QList<QSslCertificate> extraCAs;
  // The public release key every bundle must be signed with; none: no bundle verifies.
  std::optional<bundle::PublicKey> releaseKey;
  // The running program's version and build.
  bridge::BundleVersion running;
  // The running program's bundle install tree, when it has one (install_location.hpp).
  std::optional<QString> installRoot;
  // Installed by the system's package manager (install_location.hpp): never replaced from here.
  bool packageManaged = false;
  // Where work folders go when the tree cannot be replaced in place (a private cache folder, never /tmp).
  QString cacheFolder;
  // Where a verified bundle is kept for a manual installation.
  QString downloadsFolder;
  // The process the swap waits for: this program's.
  qint64 processId = 0;
  QString shell = QStringLiteral("/bin/sh");
  // Shows a folder to the user.
  std::function<void(const QUrl&)> openUrl;
  // Why an update failed, for the debug log.
  std::function<void(const QString&)> log;
};

// The environment of the program at programPath: the build's update host and release key, its version, its
// install tree, the user's cache and download folders, this process.
UpdateEnvironment programUpdateEnvironment(const QString& programPath);

class ZVAppUpdateManager : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kLaunchCheckDelay{2000};
  static constexpr std::chrono::milliseconds kCheckTimeout{15000};
  static constexpr std::chrono::milliseconds kQuitDelay{200};

  explicit ZVAppUpdateManager(UpdateEnvironment environment, QObject* parent = nullptr);
  ~ZVAppUpdateManager() override;

  const support::Property<ZVAppUpdateState>& state() const { return state_; }
  const support::Property<std::optional<ZVAvailableUpdateInfo>>& latestAvailable() const { return latest_; }
  bool hasUpdateAvailable() const { return latest_.get().has_value(); }
  bool hasPerformedInitialSilentCheck() const { return hasPerformedInitialSilentCheck_; }
  // Fixed by the environment the manager was made with.
  UpdateRoute route() const;
  // The work folder of the attempt under way, if any.
  const std::optional<QString>& activeWorkDir() const { return activeWorkDir_; }

  // The application delegate's explicit quit; without it the installation quits the application itself.
  std::function<void()> onRequestQuitForUpdate;

  // Schedules the start-up check (silent, 2 s from now) once per manager.
  void checkForUpdatesOnLaunchIfNeeded();
  // Checks the manifest unless busy: a silent check never shows progress or failure. One check runs at a time: a
  // user's check while a silent one runs joins it and makes it visible from then on. The handle ends with the
  // check.
  support::TaskHandle checkForUpdates(bool silent);
  // Downloads the latest offer, unless there is none or the state is busy ("立即更新并重启", "重试下载").
  void startUpdate();
  // Stops the download and returns to the offer (or to idle without one) ("取消下载").
  void cancelDownload();
  // Shows the offered release's Debian package to the user (an installation the package manager owns).
  void openPackage();

 private:
  static QCoro::Task<> runLaunchCheck(support::TaskGuard<ZVAppUpdateManager> self);
  static QCoro::Task<> runCheck(support::TaskGuard<ZVAppUpdateManager> self);
  static QCoro::Task<> runVerification(support::TaskGuard<ZVAppUpdateManager> self, std::uint64_t attempt,
                                       ZVAvailableUpdateInfo info, QString bundlePath, QString workFolder);
  // One step of an attempt on the preparation thread: its value, or none once the attempt is over (the manager
  // gone or the attempt cancelled: its folder goes; the step failed: published as the attempt's failure).
  template <class T>
  static QCoro::Task<std::optional<T>> runStep(support::TaskGuard<ZVAppUpdateManager> self, std::uint64_t attempt,
                                               QString workFolder, std::function<std::expected<T, UpdateError>()> step);
  void handleDownloadProgress(std::uint64_t attempt, const ZVAvailableUpdateInfo& info, std::int64_t written,
                              std::int64_t total);
  void handleDownloadFinished(std::uint64_t attempt, const ZVAvailableUpdateInfo& info, const QString& workFolder,
                              const DownloadResult& result);
  // Ends the attempt with a failure: its work folder goes, the state shows the text.
  void failAttempt(const QString& workFolder, const QString& text, const UpdateError& error);
  void endAttempt(const QString& workFolder);
  void quitForUpdate();
  static void removeWorkFolder(const QString& folder);

  // fn's result, computed on the preparation thread, as a future of the main thread.
  template <class T>
  support::Future<T> onPreparationThread(std::function<T()> fn) {
    auto [job, future] = support::postedResult<T>(this, std::move(fn));
    preparation_.post(std::move(job));
    return future;
  }

  UpdateEnvironment env_;
  support::Property<ZVAppUpdateState> state_{states::Idle{}};
  support::Property<std::optional<ZVAvailableUpdateInfo>> latest_;
  bool hasPerformedInitialSilentCheck_ = false;
  support::TaskHandle check_;  // the check under way, if any
  bool checkVisible_ = false;  // whether it shows its progress and failure
  std::unique_ptr<BundleDownload> download_;
  std::optional<QString> activeWorkDir_;
  std::uint64_t lastAttempt_ = 0;
  std::uint64_t currentAttempt_ = 0;  // 0: none
  support::SerialQueue preparation_{"zv-update-prepare"};
  support::TaskSet tasks_;
};

}  // namespace zv::app::update
