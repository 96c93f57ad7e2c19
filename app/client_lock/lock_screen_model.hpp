#pragma once
// The lock screen's model: the password entry, its hint, and the two ways to unlock (the password, the system's
// own check). One per window that shows the lock screen; its state is cleared whenever the client locks again.
// Main thread.
#include <optional>

#include <QObject>

#include "app/client_lock/client_lock.hpp"
#include "app/platform/system_auth/system_authenticator.hpp"
#include "app/support/task.hpp"

namespace zv::app::client_lock {

struct LockScreenInputs {
  QString password;
  std::optional<QString> errorHint;
  bool checking = false;
  int retryInSeconds = 0;
  bool passwordUsable = true;
};

struct LockScreenView {
  bool fieldEnabled = true;
  bool unlockEnabled = false;
  // Under the entry, in order: the last failure, the wait still to run, why the password cannot be used.
  QStringList hints;
  friend bool operator==(const LockScreenView&, const LockScreenView&) = default;
};

LockScreenView lockScreenView(const LockScreenInputs& in);

class LockScreenModel : public QObject {
  Q_OBJECT

 public:
  LockScreenModel(ClientLock& lock, platform::SystemAuthenticator& systemAuth, QObject* parent = nullptr);

  support::Property<QString> passwordInput;
  const support::Property<std::optional<QString>>& errorHint() const { return errorHint_; }
  const support::Property<LockScreenView>& view() const { return view_; }

  // The entry's submit and the unlock button.
  void unlockWithPassword();
  // The system button: the conversation shows the system's questions (a dialog of the window's).
  void unlockWithSystemAuthentication(platform::SystemAuthConversation conversation);

 private:
  static QCoro::Task<> runPasswordUnlock(support::TaskGuard<LockScreenModel> self, QString password);
  static QCoro::Task<> runSystemUnlock(support::TaskGuard<LockScreenModel> self,
                                       platform::SystemAuthConversation conversation);
  void recompute();
  void clear();

  ClientLock& lock_;
  platform::SystemAuthenticator& systemAuth_;
  support::Property<std::optional<QString>> errorHint_;
  support::Property<LockScreenView> view_;
  support::TaskSet tasks_;  // the unlocks under way end with the model
};

}  // namespace zv::app::client_lock
