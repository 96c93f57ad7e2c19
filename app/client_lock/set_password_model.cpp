#include "app/client_lock/set_password_model.hpp"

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

void SetPasswordModel::confirmCurrent() {
  if (currentConfirmed_.get() || currentPassword.get().isEmpty()) return;
  tasks_.spawn(this, &SetPasswordModel::runConfirmCurrent, currentPassword.get());
}

QCoro::Task<> SetPasswordModel::runConfirmCurrent(Guard self, QString entered) {
  const PasswordCheck result = co_await self->lock_.confirmPassword(entered);
  if (!self || !self->showSheet_.get()) co_return;
  switch (result) {
    case PasswordCheck::accepted:
      self->currentPassword.set(QString());
      self->passwordError_.set(std::nullopt);
      self->currentConfirmed_.set(true);
      break;
    case PasswordCheck::wrongPassword: self->passwordError_.set(texts::wrongPassword()); break;
    case PasswordCheck::unavailable: self->passwordError_.set(texts::passwordUnavailable()); break;
    case PasswordCheck::mustWait:
      self->passwordError_.set(texts::retryIn(self->lock_.retryInSeconds().get()));
      break;
    case PasswordCheck::busy: break;
  }
}

void SetPasswordModel::confirmWithSystemAuthentication(platform::SystemAuthConversation conversation) {
  if (currentConfirmed_.get()) return;
  tasks_.spawn(this, &SetPasswordModel::runSystemConfirm, std::move(conversation));
}

QCoro::Task<> SetPasswordModel::runSystemConfirm(Guard self, platform::SystemAuthConversation conversation) {
  bool passed = false;
  if (self->systemAuth_.canAuthenticate())
    passed = co_await self->systemAuth_.authenticate(self.get(), std::move(conversation));
  if (!self || !self->showSheet_.get()) co_return;
  if (passed) {
    self->passwordError_.set(std::nullopt);
    self->currentConfirmed_.set(true);
  } else {
    self->passwordError_.set(texts::systemCheckFailed());
  }
}

void SetPasswordModel::save() {
  if (!currentConfirmed_.get() || saving_.get()) return;
  if (const auto error = newPasswordError(newPassword.get(), confirmPassword.get())) {
    passwordError_.set(*error);
    return;
  }
  saving_.set(true);
  tasks_.spawn(this, &SetPasswordModel::runSave, newPassword.get());
}

QCoro::Task<> SetPasswordModel::runSave(Guard self, QString password) {
  const bool stored = co_await self->lock_.setPassword(password);
  if (!self) co_return;
  self->saving_.set(false);
  if (!stored || !self->lock_.setClientLockEnabled(true)) {
    self->passwordError_.set(texts::passwordNotSaved());
    co_return;
  }
  self->closeAndClear();
}

}  // namespace zv::app::client_lock
