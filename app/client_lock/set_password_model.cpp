#include "app/client_lock/set_password_model.hpp"

#include <QPointer>
#include <QTextBoundaryFinder>

#include "app/client_lock/client_lock_texts.hpp"

namespace zv::app::client_lock {

int perceivedLength(const QString& text) {
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (graphemes.toNextBoundary() != -1) ++count;
  return count;
}

std::optional<QString> newPasswordError(const QString& password, const QString& confirmation) {
  if (perceivedLength(password) < kMinimumPasswordLength) return texts::passwordTooShort();
  if (password != confirmation) return texts::passwordsDiffer();
  return std::nullopt;
}

SetPasswordModel::SetPasswordModel(ClientLock& lock, platform::SystemAuthenticator& systemAuth, QObject* parent)
    : QObject(parent), lock_(lock), systemAuth_(systemAuth) {
  lock_.isClientLocked().observe(this, [this](const bool& locked) {
    if (locked) closeAndClear();
  });
}

QString SetPasswordModel::title() const {
  return lock_.hasPassword().get() ? texts::changePasswordTitle() : texts::setPasswordTitle();
}

void SetPasswordModel::open() {
  if (lock_.isClientLocked().get()) return;
  closeAndClear();
  currentConfirmed_.set(!lock_.hasPassword().get());
  showSheet_.set(true);
}

void SetPasswordModel::cancel() { showSheet_.set(false); }

void SetPasswordModel::closeAndClear() {
  showSheet_.set(false);
  currentPassword.set(QString());
  newPassword.set(QString());
  confirmPassword.set(QString());
  passwordError_.set(std::nullopt);
  currentConfirmed_.set(false);
}

QCoro::Task<> SetPasswordModel::confirmCurrent() {
  if (currentConfirmed_.get() || currentPassword.get().isEmpty()) co_return;
  QPointer<SetPasswordModel> self(this);
  const QString entered = currentPassword.get();
  const PasswordCheck result = co_await lock_.confirmPassword(entered);
  if (!self || !showSheet_.get()) co_return;
  switch (result) {
    case PasswordCheck::accepted:
      currentPassword.set(QString());
      passwordError_.set(std::nullopt);
      currentConfirmed_.set(true);
      break;
    case PasswordCheck::wrongPassword: passwordError_.set(texts::wrongPassword()); break;
    case PasswordCheck::unavailable: passwordError_.set(texts::passwordUnavailable()); break;
    case PasswordCheck::mustWait:
      passwordError_.set(texts::retryIn(lock_.retryInSeconds().get()));
      break;
    case PasswordCheck::busy: break;
  }
}

QCoro::Task<> SetPasswordModel::confirmWithSystemAuthentication(platform::SystemAuthConversation conversation) {
  if (currentConfirmed_.get()) co_return;
  QPointer<SetPasswordModel> self(this);
  bool passed = false;
  if (systemAuth_.canAuthenticate()) passed = co_await systemAuth_.authenticate(this, std::move(conversation));
  if (!self || !showSheet_.get()) co_return;
  if (passed) {
    passwordError_.set(std::nullopt);
    currentConfirmed_.set(true);
  } else {
    passwordError_.set(texts::systemCheckFailed());
  }
}

QCoro::Task<> SetPasswordModel::save() {
  if (!currentConfirmed_.get() || saving_.get()) co_return;
  if (const auto error = newPasswordError(newPassword.get(), confirmPassword.get())) {
    passwordError_.set(*error);
    co_return;
  }
  saving_.set(true);
  QPointer<SetPasswordModel> self(this);
  const QString password = newPassword.get();
  const bool stored = co_await lock_.setPassword(password);
  if (!self) co_return;
  saving_.set(false);
  if (!stored || !lock_.setClientLockEnabled(true)) {
    passwordError_.set(texts::passwordNotSaved());
    co_return;
  }
  closeAndClear();
}

}  // namespace zv::app::client_lock
