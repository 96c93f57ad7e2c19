#pragma once
// The local client lock: whether it is switched on, whether a password is set, and whether the client is locked
// now (the main window and the settings window show the lock screen while it is). Its two items live in the
// keychain (service "com.torvik.zvremote.maclock": "lock-verifier" and "lock-enabled" as "1" or "0"); the old
// settings keys are moved there at start and removed once the keychain holds them.
//
// The settings keep, beside the keychain, whether the lock was on when the keychain last answered, without any
// secret: a keychain that cannot be read (as opposed to holding no item) then tells nothing, and that mark (or
// the old switch) decides. A lock that was never set is off; one that was on fails closed: the client starts
// locked and only the system's own check can open it, as it does when the stored verifier does not decode. Wrong
// passwords make the next attempt wait (1 s, doubling, at most 30 s). Checking a password runs on a thread of the
// lock's own; everything else, and every change of state, on the main thread. A change that cannot be stored is
// reported and leaves the state as it was.
//
// The lock never touches the host side: this machine keeps serving sessions while the client is locked.
#include <chrono>

#include <QObject>
#include <QSettings>

#include <QCoro/QCoroTask>

#include "app/platform/keychain/keychain.hpp"
#include "app/support/property.hpp"
#include "app/support/serial_queue.hpp"
#include "app/support/task.hpp"

namespace zv::app::client_lock {

inline constexpr char kLockKeychainService[] = "com.torvik.zvremote.maclock";
inline constexpr char kVerifierAccount[] = "lock-verifier";
inline constexpr char kEnabledAccount[] = "lock-enabled";
inline constexpr char kLegacyVerifierKey[] = "zv.mac.securityPasswordHash";
inline constexpr char kLegacyEnabledKey[] = "zv.mac.clientLockEnabled";
inline constexpr char kLockOnKey[] = "zv.mac.clientLockOn";

struct ClientLockEnvironment {
  QSettings* settings = nullptr;
  platform::Keychain* keychain = nullptr;
};

enum class PasswordCheck {
  accepted,
  wrongPassword,
  mustWait,     // a wait after wrong passwords is still running
  unavailable,  // the stored verifier could not be read or decoded: only the system check can help
  busy,         // another check is running
};

class ClientLock : public QObject {
  Q_OBJECT

 public:
  explicit ClientLock(ClientLockEnvironment environment, QObject* parent = nullptr);
  ~ClientLock() override;

  const support::Property<bool>& clientLockEnabled() const { return enabled_; }
  const support::Property<bool>& hasPassword() const { return hasPassword_; }
  const support::Property<bool>& isClientLocked() const { return locked_; }
  // False while the stored verifier is unknown (the keychain failed) or unusable.
  const support::Property<bool>& passwordUnlockAvailable() const { return passwordUsable_; }
  // Whole seconds until the next password is taken; 0 when one may be tried now.
  const support::Property<int>& retryInSeconds() const { return retryIn_; }
  const support::Property<bool>& isChecking() const { return checking_; }

  // Checks password and unlocks on success. Replaces a verifier of an older form on that success.
  QCoro::Task<PasswordCheck> unlockWithPassword(QString password);
  // The same check, without unlocking: for confirming the current password before it is changed.
  QCoro::Task<PasswordCheck> confirmPassword(QString password);
  // Stores a new verifier for password; false (and nothing changed) when it could not be stored.
  QCoro::Task<bool> setPassword(QString password);
  // Switches the lock on or off (off unlocks at once); false, with nothing changed, when the keychain refused or
  // when switching on without a password.
  bool setClientLockEnabled(bool on);
  // Locks when the lock is on (the main window went to the tray).
  void lockClientIfNeeded();
  // Locks at once (the user asked to).
  void lockNow() { locked_.set(true); }
  // The system's check answered: success unlocks (and, after a keychain failure, reads the items again).
  void finishSystemUnlock(bool success);

 private:
  struct Items;
  // What the keychain and the old settings say, with the old settings moved over where the keychain works.
  Items readItems();
  static QCoro::Task<> runLoad(support::TaskGuard<ClientLock> self);
  static QCoro::Task<> runReload(support::TaskGuard<ClientLock> self);
  void apply(const Items& items);
  // Whether the lock is on when the keychain says nothing: as it was when the keychain last answered.
  bool lastKnownOn() const;
  QCoro::Task<PasswordCheck> check(QString password, bool unlock);
  void noteFailure();
  static QCoro::Task<> runRetryCountdown(support::TaskGuard<ClientLock> self, int seconds);

  ClientLockEnvironment env_;
  QString verifier_;  // never published: views learn only whether one is set
  bool keychainFailed_ = false;
  int failures_ = 0;
  support::Property<bool> enabled_{false};
  support::Property<bool> hasPassword_{false};
  support::Property<bool> locked_{false};
  support::Property<bool> passwordUsable_{true};
  support::Property<int> retryIn_{0};
  support::Property<bool> checking_{false};
  support::TaskSet tasks_;
  support::TaskHandle countdown_;
  // Destroyed first of the members: a check still running finishes before anything it reports to goes.
  support::SerialQueue worker_{"zv-client-lock"};
};

}  // namespace zv::app::client_lock
