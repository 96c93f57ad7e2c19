#include "app/client_lock/lock_screen_model.hpp"

#include "app/client_lock/client_lock_texts.hpp"

namespace zv::app::client_lock {

LockScreenView lockScreenView(const LockScreenInputs& in) {
  LockScreenView v;
  v.fieldEnabled = in.passwordUsable;
  v.unlockEnabled = in.passwordUsable && !in.password.isEmpty() && !in.checking && in.retryInSeconds == 0;
  if (in.errorHint) v.hints << *in.errorHint;
  if (in.passwordUsable && in.retryInSeconds > 0) v.hints << texts::retryIn(in.retryInSeconds);
  if (!in.passwordUsable) v.hints << texts::passwordUnavailable();
  return v;
}

LockScreenModel::LockScreenModel(ClientLock& lock, platform::SystemAuthenticator& systemAuth, QObject* parent)
    : QObject(parent), lock_(lock), systemAuth_(systemAuth) {
  const auto again = [this](const auto&) { recompute(); };
  passwordInput.observe(this, again);
  errorHint_.observe(this, again);
  lock_.isChecking().observe(this, again);
  lock_.retryInSeconds().observe(this, again);
  lock_.passwordUnlockAvailable().observe(this, again);
  lock_.isClientLocked().observe(this, [this](const bool& locked) {
    if (locked) clear();
  });
  recompute();
}

void LockScreenModel::recompute() {
  view_.set(lockScreenView({passwordInput.get(), errorHint_.get(), lock_.isChecking().get(),
                            lock_.retryInSeconds().get(), lock_.passwordUnlockAvailable().get()}));
}

void LockScreenModel::clear() {
  passwordInput.set(QString());
  errorHint_.set(std::nullopt);
}

void LockScreenModel::unlockWithPassword() {
  if (!view_.get().unlockEnabled) return;
  tasks_.spawn(this, &LockScreenModel::runPasswordUnlock, passwordInput.get());
}

QCoro::Task<> LockScreenModel::runPasswordUnlock(support::TaskGuard<LockScreenModel> self, QString password) {
  const PasswordCheck result = co_await self->lock_.unlockWithPassword(password);
  if (!self) co_return;
  switch (result) {
    case PasswordCheck::accepted: self->clear(); break;
    case PasswordCheck::wrongPassword: self->errorHint_.set(texts::wrongPassword()); break;
    case PasswordCheck::mustWait:
    case PasswordCheck::unavailable:
    case PasswordCheck::busy: break;
  }
}

void LockScreenModel::unlockWithSystemAuthentication(platform::SystemAuthConversation conversation) {
  if (!systemAuth_.canAuthenticate()) {
    errorHint_.set(texts::systemCheckFailed());
    return;
  }
  tasks_.spawn(this, &LockScreenModel::runSystemUnlock, std::move(conversation));
}

QCoro::Task<> LockScreenModel::runSystemUnlock(support::TaskGuard<LockScreenModel> self,
                                               platform::SystemAuthConversation conversation) {
  const bool passed = co_await self->systemAuth_.authenticate(self.get(), std::move(conversation));
  if (!self) co_return;
  self->lock_.finishSystemUnlock(passed);
  if (passed) {
    self->clear();
  } else {
    self->errorHint_.set(texts::systemCheckFailed());
  }
}

}  // namespace zv::app::client_lock
