// The verification run and the installation: what the manager does once a download has finished.
#include <QCoreApplication>
#include <QFileInfo>

#include "app/update/relaunch_script.hpp"
#include "app/update/update_manager.hpp"
#include "app/update/update_texts.hpp"

namespace zv::app::update {

template <class T>
QCoro::Task<std::optional<T>> ZVAppUpdateManager::runStep(support::TaskGuard<ZVAppUpdateManager> self,
                                                          std::uint64_t attempt, QString workFolder,
                                                          std::function<std::expected<T, UpdateError>()> step) {
  auto running = self->onPreparationThread<std::expected<T, UpdateError>>(std::move(step));
  const auto done = co_await running;
  if (!self || !done || attempt != self->currentAttempt_) {
    removeWorkFolder(workFolder);
    co_return std::nullopt;
  }
  if (!*done) {
    self->failAttempt(workFolder, done->error().description, done->error());
    co_return std::nullopt;
  }
  co_return **done;
}

QCoro::Task<> ZVAppUpdateManager::runVerification(support::TaskGuard<ZVAppUpdateManager> self, std::uint64_t attempt,
                                                  ZVAvailableUpdateInfo info, QString bundlePath, QString workFolder) {
  self->state_.set(states::Verifying{info});
  PreparationInputs inputs;
  inputs.bundlePath = bundlePath;
  inputs.expectedSHA256 = info.expectedSHA256.toLower();
  inputs.workFolder = workFolder;
  inputs.releaseKey = self->env_.releaseKey;
  inputs.version = info.version;
  inputs.build = info.build;
  inputs.installRoot = self->env_.installRoot;
  inputs.downloadsFolder = self->env_.downloadsFolder;
  // Named: g++ 12 may destroy a temporary of a co_await expression twice.
  const std::function<std::expected<InstallPreparationResult, UpdateError>()> prepare = [inputs] {
    return installVerifiedUpdate(inputs);
  };
  const auto prepared = co_await runStep(self, attempt, workFolder, prepare);
  if (!prepared) co_return;

  if (const auto* manual = std::get_if<OpenVerifiedBundle>(&*prepared)) {
    const QString shownFolder = QFileInfo(manual->bundlePath).absolutePath();
    // A copy in the downloads folder leaves the work folder nothing to keep.
    if (shownFolder != workFolder) self->endAttempt(workFolder);
    self->currentAttempt_ = 0;
    if (self->env_.openUrl) self->env_.openUrl(QUrl::fromLocalFile(shownFolder));
    self->state_.set(states::OpenedInstaller{info, texts::openedInstallerMessage()});
    co_return;
  }

  self->state_.set(states::Installing{info});
  const std::function<std::expected<ReadyForInPlaceReplace, UpdateError>()> recheck =
      [staged = std::get<ReadyForInPlaceReplace>(*prepared), key = self->env_.releaseKey, info] {
        return checkStagedTree(staged, key, info.version, info.build);
      };
  const auto replace = co_await runStep(self, attempt, workFolder, recheck);
  if (!replace) co_return;
  const RelaunchRequest relaunch{self->env_.shell, self->env_.processId, replace->stagedPath, replace->targetPath,
                                 workFolder};
  if (auto started = writeRelaunchScript(relaunch); !started) {
    self->failAttempt(workFolder, texts::installStartFailedPrefix() + started.error(), UpdateError{0, started.error(), {}});
    co_return;
  }
  // The folder is the script's now; it removes it.
  self->activeWorkDir_.reset();
  self->currentAttempt_ = 0;
  co_await self.sleep(kQuitDelay);
  if (!self.get()) co_return;
  self->quitForUpdate();
}

void ZVAppUpdateManager::quitForUpdate() {
  if (onRequestQuitForUpdate) {
    onRequestQuitForUpdate();
  } else {
    QCoreApplication::quit();
  }
}

}  // namespace zv::app::update
