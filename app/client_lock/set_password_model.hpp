#pragma once
// The sheet in which the user sets the client-lock password, or changes it, and so switches the lock on. Changing
// a password first takes the current one (or the system's own check), so that a bystander at an unlocked client
// cannot replace it. The sheet closes, with every entry cleared, when the client locks. Main thread.
#include <optional>

#include <QObject>

#include "app/client_lock/client_lock.hpp"
#include "app/platform/system_auth/system_authenticator.hpp"
#include "app/support/task.hpp"

namespace zv::app::client_lock {

inline constexpr int kMinimumPasswordLength = 4;

// The length check first, then the equality check; none when the entries may be saved.
std::optional<QString> newPasswordError(const QString& password, const QString& confirmation);
// Characters as the user sees them (a letter with its accents, an emoji sequence), not code units.
int perceivedLength(const QString& text);

class SetPasswordModel : public QObject {
  Q_OBJECT

 public:
  SetPasswordModel(ClientLock& lock, platform::SystemAuthenticator& systemAuth, QObject* parent = nullptr);

  support::Property<QString> currentPassword;
  support::Property<QString> newPassword;
  support::Property<QString> confirmPassword;
  const support::Property<bool>& showSheet() const { return showSheet_; }
  const support::Property<std::optional<QString>>& passwordError() const { return passwordError_; }
  // Whether the current password has been confirmed (always, when none is set).
  const support::Property<bool>& currentConfirmed() const { return currentConfirmed_; }
  const support::Property<bool>& isSaving() const { return saving_; }
  QString title() const;

  // Opens the sheet with empty entries and no error (not while the client is locked).
  void open();
  void cancel();
  void confirmCurrent();
  void confirmWithSystemAuthentication(platform::SystemAuthConversation conversation);
  // Checks the entries, stores the new password and switches the lock on; the sheet closes on success and shows
  // the failure otherwise.
  void save();

 private:
  using Guard = support::TaskGuard<SetPasswordModel>;
  static QCoro::Task<> runConfirmCurrent(Guard self, QString entered);
  static QCoro::Task<> runSystemConfirm(Guard self, platform::SystemAuthConversation conversation);
  static QCoro::Task<> runSave(Guard self, QString password);
  void closeAndClear();

  ClientLock& lock_;
  platform::SystemAuthenticator& systemAuth_;
  support::Property<bool> showSheet_{false};
  support::Property<std::optional<QString>> passwordError_;
  support::Property<bool> currentConfirmed_{false};
  support::Property<bool> saving_{false};
  support::TaskSet tasks_;  // the checks and the save under way end with the model
};

}  // namespace zv::app::client_lock
