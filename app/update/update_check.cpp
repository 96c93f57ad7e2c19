#include "app/update/update_check.hpp"

#include <QDateTime>

#include "app/update/update_manager.hpp"
#include "app/update/update_texts.hpp"
#include "app/update/version_comparison.hpp"

namespace zv::app::update {

std::optional<QUrl> manifestURL(const QUrl& updateBase, qint64 unixSeconds) {
  const QUrl url(updateBase.toString() + QStringLiteral("/downloads/release.json?t=") + QString::number(unixSeconds),
                 QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) return std::nullopt;
  return url;
}

account::HttpHeaders manifestRequestHeaders(const bridge::BundleVersion& running) {
  const QString agent = QStringLiteral("ZVRemote/") + bridge::ZVAppVersion::shortVersion(running) +
                        QStringLiteral(" (Build ") + bridge::ZVAppVersion::buildNumber(running) + u')';
  return {{"Cache-Control", "no-cache"}, {"User-Agent", agent.toUtf8()}};
}

CheckOutcome evaluateManifestAnswer(const account::AccountResult<account::HttpAnswer>& answer, const QUrl& updateBase,
                                    const bridge::BundleVersion& running) {
  if (!answer) return CheckFailure{texts::checkNetworkFailed()};
  if (answer->status < 200 || answer->status > 299) return CheckFailure{texts::checkServerFailed(answer->status)};
  const auto manifest = decodeReleaseManifest(answer->body);
  if (!manifest) return CheckFailure{texts::checkNetworkFailed()};
  const auto release = validateLinuxEntry(*manifest, updateBase);
  if (!release) return CheckFailure{texts::releaseInfoIncomplete()};
  if (!isRemoteNewer(release->version, release->build, bridge::ZVAppVersion::shortVersion(running),
                     bridge::ZVAppVersion::buildNumber(running))) {
    return NoNewerRelease{};
  }
  return NewerRelease{makeOffer(*release, *manifest)};
}

UpdateRoute ZVAppUpdateManager::route() const {
  if (!manifestURL(env_.updateBase, 0) || !env_.releaseKey) return UpdateRoute::none;
  return env_.packageManaged ? UpdateRoute::packageManager : UpdateRoute::inApp;
}

support::TaskHandle ZVAppUpdateManager::checkForUpdates(bool silent) {
  if (!check_.isFinished()) {
    // A silent check under way shows nothing yet: the user's check joins it and shows from now on.
    if (!silent && !checkVisible_) {
      checkVisible_ = true;
      state_.set(states::Checking{});
    }
    return check_;
  }
  if (isBusy(state_.get())) return {};
  checkVisible_ = !silent;
  check_ = tasks_.spawn(this, &ZVAppUpdateManager::runCheck);
  return check_;
}

QCoro::Task<> ZVAppUpdateManager::runCheck(support::TaskGuard<ZVAppUpdateManager> self) {
  if (self->checkVisible_) self->state_.set(states::Checking{});
  const auto url = manifestURL(self->env_.updateBase, QDateTime::currentSecsSinceEpoch());
  if (!url) {
    if (self->checkVisible_) self->state_.set(states::Failed{texts::updateAddressInvalid()});
    co_return;
  }
  // A client of its own for each check: no connection, cookie or cache is shared with another.
  const account::AccountHttpClient http(self->env_.extraCAs);
  const QByteArray method("GET");
  const QUrl address = *url;
  const account::HttpHeaders headers = manifestRequestHeaders(self->env_.running);
  const QByteArray noBody;
  const auto answer = co_await http.send(method, address, headers, noBody, kCheckTimeout);
  if (!self) co_return;
  const CheckOutcome outcome = evaluateManifestAnswer(answer, self->env_.updateBase, self->env_.running);
  if (const auto* newer = std::get_if<NewerRelease>(&outcome)) {
    self->latest_.set(newer->offer);
    self->state_.set(states::Available{newer->offer});
  } else if (std::holds_alternative<NoNewerRelease>(outcome)) {
    self->latest_.set(std::nullopt);
    self->state_.set(states::UpToDate{QDateTime::currentDateTimeUtc()});
  } else if (self->checkVisible_) {
    self->state_.set(states::Failed{std::get<CheckFailure>(outcome).message});
  }
  // A silent failure writes nothing: the state stays whatever it is now.
}

}  // namespace zv::app::update
