#include "app/client_lock/client_lock.hpp"

#include <QPointer>

#include "app/client_lock/lock_attempts.hpp"
#include "app/client_lock/lock_verifier.hpp"
#include "app/support/posted_result.hpp"

namespace zv::app::client_lock {
namespace {

QString service() { return QString::fromLatin1(kLockKeychainService); }

std::vector<platform::KeychainItem> lockItems() {
  return {{service(), QString::fromLatin1(kVerifierAccount)}, {service(), QString::fromLatin1(kEnabledAccount)}};
}

// A stored old value as the keychain should hold it: a bare digest gets its mark, a verifier stays as it is.
QString migratedVerifier(const QString& legacy) {
  return verifierForm(legacy) == VerifierForm::legacyBare ? QStringLiteral("legacy:") + legacy : legacy;
}

struct CheckOutcome {
  VerifierCheck check;
  std::optional<QString> replacement;  // the current form of a matched older verifier
};

}  // namespace

struct ClientLock::Items {
  bool verifierKnown = false;
  QString verifier;
  bool enabledKnown = false;
  bool enabled = false;
};

ClientLock::ClientLock(ClientLockEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
  // Until the keychain answers, the lock is as it was last known: one that was on covers the windows from the
  // start, before anything of the client shows.
  enabled_.set(lastKnownOn());
  locked_.set(enabled_.get());
  passwordUsable_.set(false);
  tasks_.spawn(this, &ClientLock::runLoad);
}

QCoro::Task<> ClientLock::runLoad(support::TaskGuard<ClientLock> self) {
  co_await self->env_.keychain->load(lockItems());
  if (!self) co_return;
  const bool wasOn = self->enabled_.get();
  self->apply(self->readItems());
  // A lock found on that was not known to be on locks now; one found off opens.
  if (!self->enabled_.get()) {
    self->locked_.set(false);
  } else if (!wasOn) {
    self->locked_.set(true);
  }
}

ClientLock::~ClientLock() = default;

ClientLock::Items ClientLock::readItems() {
  QSettings& settings = *env_.settings;
  platform::Keychain& keychain = *env_.keychain;
  Items items;
  const QString legacyVerifier = settings.value(QLatin1String(kLegacyVerifierKey)).toString();
  const auto stored = keychain.read(service(), QString::fromLatin1(kVerifierAccount));
  if (stored) {
    items.verifierKnown = true;
    items.verifier = stored->has_value() ? QString::fromUtf8(**stored) : QString();
    if (!items.verifier.isEmpty()) {
      settings.remove(QLatin1String(kLegacyVerifierKey));
    } else if (!legacyVerifier.isEmpty()) {
      items.verifier = migratedVerifier(legacyVerifier);
      // The old key goes only once the keychain holds its value.
      if (keychain.write(service(), QString::fromLatin1(kVerifierAccount), items.verifier.toUtf8())) {
        settings.remove(QLatin1String(kLegacyVerifierKey));
      }
    }
  }
  const auto enabled = keychain.read(service(), QString::fromLatin1(kEnabledAccount));
  if (enabled) {
    items.enabledKnown = true;
    if (enabled->has_value()) {
      items.enabled = **enabled == "1";
      settings.remove(QLatin1String(kLegacyEnabledKey));
    } else {
      items.enabled = settings.value(QLatin1String(kLegacyEnabledKey), false).toBool();
      if (keychain.write(service(), QString::fromLatin1(kEnabledAccount), items.enabled ? "1" : "0")) {
        settings.remove(QLatin1String(kLegacyEnabledKey));
      }
    }
  }
  return items;
}

void ClientLock::apply(const Items& items) {
  keychainFailed_ = !items.verifierKnown || !items.enabledKnown;
  verifier_ = items.verifier;
  hasPassword_.set(!verifier_.isEmpty());
  passwordUsable_.set(items.verifierKnown && verifierForm(verifier_) != VerifierForm::malformed);
  // A switch that is on stays on while the verifier is unknown, so that the client starts locked; a known empty
  // verifier switches the lock off.
  const bool verifierMissing = items.verifierKnown && verifier_.isEmpty();
  const bool on = items.enabledKnown ? items.enabled && !verifierMissing : lastKnownOn();
  if (!keychainFailed_) env_.settings->setValue(QLatin1String(kLockOnKey), on);
  enabled_.set(on);
}

bool ClientLock::lastKnownOn() const {
  // The old switch counts while it has not been moved into the keychain.
  return env_.settings->value(QLatin1String(kLockOnKey), false).toBool() ||
         env_.settings->value(QLatin1String(kLegacyEnabledKey), false).toBool();
}

QCoro::Task<PasswordCheck> ClientLock::unlockWithPassword(QString password) {
  return check(std::move(password), true);
}

QCoro::Task<PasswordCheck> ClientLock::confirmPassword(QString password) { return check(std::move(password), false); }

QCoro::Task<PasswordCheck> ClientLock::check(QString password, bool unlock) {
  if (!passwordUsable_.get()) co_return PasswordCheck::unavailable;
  if (checking_.get()) co_return PasswordCheck::busy;
  if (retryIn_.get() > 0) co_return PasswordCheck::mustWait;
  if (verifier_.isEmpty()) {
    // No password set: nothing to check against.
    if (unlock) locked_.set(false);
    co_return PasswordCheck::accepted;
  }
  checking_.set(true);
  QPointer<ClientLock> self(this);
  auto [job, result] = support::postedResult<CheckOutcome>(this, [verifier = verifier_, password]() {
    CheckOutcome outcome{checkLockPassword(verifier, password), std::nullopt};
    if (outcome.check.matches && outcome.check.needsUpgrade) outcome.replacement = makeLockVerifier(password);
    return outcome;
  });
  worker_.post(std::move(job));
  const std::optional<CheckOutcome> outcome = co_await result;
  if (!self) co_return PasswordCheck::busy;
  checking_.set(false);
  if (!outcome || !outcome->check.matches) {
    noteFailure();
    co_return PasswordCheck::wrongPassword;
  }
  failures_ = 0;
  if (outcome->replacement &&
      env_.keychain->write(service(), QString::fromLatin1(kVerifierAccount), outcome->replacement->toUtf8())) {
    verifier_ = *outcome->replacement;
    env_.settings->remove(QLatin1String(kLegacyVerifierKey));
  }
  if (unlock) locked_.set(false);
  co_return PasswordCheck::accepted;
}

void ClientLock::noteFailure() {
  ++failures_;
  const int seconds = static_cast<int>(failedAttemptDelay(failures_).count());
  retryIn_.set(seconds);
  support::cancelAndClear(countdown_);
  countdown_ = tasks_.spawn(this, &ClientLock::runRetryCountdown, seconds);
}

QCoro::Task<> ClientLock::runRetryCountdown(support::TaskGuard<ClientLock> self, int seconds) {
  for (int left = seconds; left > 0; --left) {
    co_await self.sleep(std::chrono::seconds(1));
    if (!self) co_return;
    self->retryIn_.set(left - 1);
  }
}

QCoro::Task<bool> ClientLock::setPassword(QString password) {
  if (checking_.get()) co_return false;
  checking_.set(true);
  QPointer<ClientLock> self(this);
  auto [job, result] = support::postedResult<std::optional<QString>>(
      this, [password]() { return makeLockVerifier(password); });
  worker_.post(std::move(job));
  const std::optional<std::optional<QString>> made = co_await result;
  if (!self) co_return false;
  if (!made || !*made) {
    checking_.set(false);
    co_return false;
  }
  const bool stored =
      co_await env_.keychain->storeNow(service(), QString::fromLatin1(kVerifierAccount), (*made)->toUtf8());
  if (!self) co_return false;
  checking_.set(false);
  if (!stored) co_return false;
  verifier_ = **made;
  env_.settings->remove(QLatin1String(kLegacyVerifierKey));
  hasPassword_.set(true);
  passwordUsable_.set(true);
  co_return true;
}

bool ClientLock::setClientLockEnabled(bool on) {
  if (on && verifier_.isEmpty()) return false;
  if (!env_.keychain->write(service(), QString::fromLatin1(kEnabledAccount), on ? "1" : "0")) return false;
  env_.settings->remove(QLatin1String(kLegacyEnabledKey));
  env_.settings->setValue(QLatin1String(kLockOnKey), on);
  enabled_.set(on);
  if (!on) locked_.set(false);
  return true;
}

void ClientLock::lockClientIfNeeded() {
  if (enabled_.get() && (!verifier_.isEmpty() || !passwordUsable_.get())) locked_.set(true);
}

void ClientLock::finishSystemUnlock(bool success) {
  if (!success) return;
  failures_ = 0;
  support::cancelAndClear(countdown_);
  retryIn_.set(0);
  locked_.set(false);
  if (keychainFailed_) tasks_.spawn(this, &ClientLock::runReload);
}

QCoro::Task<> ClientLock::runReload(support::TaskGuard<ClientLock> self) {
  co_await self->env_.keychain->load(lockItems());
  if (self) self->apply(self->readItems());
}

}  // namespace zv::app::client_lock
