// The lock's state over a keychain in memory: the old settings moved in, the lock failing closed when the
// keychain cannot be read or the verifier does not decode, unlocking with the upgrade of older verifiers, the
// growing waits after wrong passwords (on a virtual clock), and changes that cannot be stored.
#include "app/client_lock/client_lock.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/client_lock/lock_verifier.hpp"
#include "app/platform/keychain/fake_keychain.hpp"
#include "app/support/testing.hpp"
#include "app/support/virtual_clock.hpp"

namespace zv::app::client_lock {
namespace {

using namespace std::chrono_literals;
using support::testing::await;

const QString kService = QString::fromLatin1(kLockKeychainService);
const QString kDigest = QStringLiteral("20d2fe5e369db54ec7090639a9dc30ec4d608604936239d39e2de07fda09eb0b");  // "hunter22"

class ClientLockTest : public ::testing::Test {
 protected:
  QSettings& settings() { return *settings_; }
  platform::FakeKeychain keychain;

  void plant(const char* account, const QString& value) { keychain.items[{kService, QLatin1String(account)}] = value.toUtf8(); }
  std::optional<QString> item(const char* account) {
    const auto it = keychain.items.find({kService, QLatin1String(account)});
    if (it == keychain.items.end()) return std::nullopt;
    return QString::fromUtf8(it->second);
  }
  std::unique_ptr<ClientLock> make() { return std::make_unique<ClientLock>(ClientLockEnvironment{settings_.get(), &keychain}); }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<QSettings> settings_ =
      std::make_unique<QSettings>(dir_.filePath(QStringLiteral("zvremote.ini")), QSettings::IniFormat);
};

TEST_F(ClientLockTest, LoadingMovesTheOldSettingsIntoTheKeychain) {
  struct Case {
    const char* name;
    std::optional<QString> verifierItem, enabledItem, legacyVerifier;
    std::optional<bool> legacyEnabled;
    QString verifierAfter;
    QString enabledAfter;
    bool enabled;
  };
  const QString v1 = QStringLiteral("v1:0123456789abcdef0123456789abcdef:") + QString(64, u'a');
  const Case cases[] = {
      {"old digest and switch", {}, {}, kDigest, true, QStringLiteral("legacy:") + kDigest, "1", true},
      // An old value that already was a verifier keeps its form.
      {"old v1 verifier", {}, {}, v1, false, v1, "0", false},
      {"keychain wins", QStringLiteral("legacy:") + kDigest, QStringLiteral("1"), QStringLiteral("stale"), false,
       QStringLiteral("legacy:") + kDigest, "1", true},
      {"switch on without verifier loads off", {}, QStringLiteral("1"), {}, {}, {}, "1", false},
      {"nothing anywhere", {}, {}, {}, {}, {}, "0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keychain.items.clear();
    settings().clear();
    if (c.verifierItem) plant(kVerifierAccount, *c.verifierItem);
    if (c.enabledItem) plant(kEnabledAccount, *c.enabledItem);
    if (c.legacyVerifier) settings().setValue(QLatin1String(kLegacyVerifierKey), *c.legacyVerifier);
    if (c.legacyEnabled) settings().setValue(QLatin1String(kLegacyEnabledKey), *c.legacyEnabled);
    const auto lock = make();
    EXPECT_EQ(item(kVerifierAccount).value_or(QString()), c.verifierAfter);
    EXPECT_EQ(item(kEnabledAccount).value_or(QString()), c.enabledAfter);
    EXPECT_FALSE(settings().contains(QLatin1String(kLegacyVerifierKey)));
    EXPECT_FALSE(settings().contains(QLatin1String(kLegacyEnabledKey)));
    EXPECT_EQ(lock->clientLockEnabled().get(), c.enabled);
    EXPECT_EQ(lock->isClientLocked().get(), c.enabled) << "a lock that is on starts locked";
    EXPECT_TRUE(lock->passwordUnlockAvailable().get());
  }
}

TEST_F(ClientLockTest, ItFailsClosedWhenTheKeychainOrTheVerifierCannotBeRead) {
  struct Case {
    const char* name;
    bool keychainDown;
    QString verifier;
    QString enabled;
    bool locked;
    bool passwordUsable;
  };
  const Case cases[] = {
      {"keychain down", true, QString(), QString(), true, false},
      {"verifier does not decode", false, QStringLiteral("pbkdf2-sha256:12:zz:zz"), QStringLiteral("1"), true, false},
      {"switched off, bad verifier", false, QStringLiteral("pbkdf2-sha256:12:zz:zz"), QStringLiteral("0"), false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keychain.items.clear();
    settings().clear();
    settings().setValue(QLatin1String(kLegacyVerifierKey), kDigest);
    if (!c.verifier.isEmpty()) plant(kVerifierAccount, c.verifier);
    if (!c.enabled.isEmpty()) plant(kEnabledAccount, c.enabled);
    // The last run that could read the keychain found the lock on.
    settings().setValue(QLatin1String(kLockOnKey), true);
    keychain.unavailable = c.keychainDown;
    auto lock = make();
    EXPECT_EQ(lock->isClientLocked().get(), c.locked);
    EXPECT_EQ(lock->passwordUnlockAvailable().get(), c.passwordUsable);
    if (c.keychainDown) {
      EXPECT_TRUE(settings().contains(QLatin1String(kLegacyVerifierKey))) << "nothing is moved into a keychain that fails";
    }
    EXPECT_EQ(await(lock->unlockWithPassword(QStringLiteral("hunter22"))), PasswordCheck::unavailable);
    EXPECT_EQ(lock->isClientLocked().get(), c.locked);
    // Only the system's check opens it; afterwards the items are read again.
    keychain.unavailable = false;
    lock->finishSystemUnlock(false);
    EXPECT_EQ(lock->isClientLocked().get(), c.locked);
    lock->finishSystemUnlock(true);
    EXPECT_FALSE(lock->isClientLocked().get());
    if (c.keychainDown) {
      EXPECT_EQ(item(kVerifierAccount), QStringLiteral("legacy:") + kDigest);
    }
  }
}

TEST_F(ClientLockTest, AnUnreadableKeychainLeavesALockThatWasNeverOnOff) {
  struct Case {
    const char* name;
    std::optional<bool> lastKnownOn;
    std::optional<bool> legacyEnabled;
    bool locked;
  };
  const Case cases[] = {
      {"never set", {}, {}, false},
      {"off when last read", false, {}, false},
      {"on when last read", true, {}, true},
      {"old switch on, not yet moved", {}, true, true},
      {"old switch off", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings().clear();
    if (c.lastKnownOn) settings().setValue(QLatin1String(kLockOnKey), *c.lastKnownOn);
    if (c.legacyEnabled) settings().setValue(QLatin1String(kLegacyEnabledKey), *c.legacyEnabled);
    keychain.unavailable = true;
    auto lock = make();
    EXPECT_EQ(lock->clientLockEnabled().get(), c.locked);
    EXPECT_EQ(lock->isClientLocked().get(), c.locked);
    lock->lockClientIfNeeded();
    EXPECT_EQ(lock->isClientLocked().get(), c.locked) << "hiding the window locks only a lock that is on";
    EXPECT_EQ(settings().value(QLatin1String(kLockOnKey)).toBool(), c.lastKnownOn.value_or(false))
        << "an unreadable keychain changes nothing of what is kept";
  }
}

TEST_F(ClientLockTest, TheKeptStateFollowsWhatTheKeychainSays) {
  plant(kVerifierAccount, QStringLiteral("legacy:") + kDigest);
  plant(kEnabledAccount, QStringLiteral("1"));
  EXPECT_TRUE(make()->isClientLocked().get());
  EXPECT_TRUE(settings().value(QLatin1String(kLockOnKey)).toBool());
  auto lock = make();
  ASSERT_TRUE(lock->setClientLockEnabled(false));
  EXPECT_FALSE(settings().value(QLatin1String(kLockOnKey)).toBool());
  keychain.unavailable = true;
  EXPECT_FALSE(make()->isClientLocked().get()) << "switched off before the keychain went away";
  keychain.unavailable = false;
  ASSERT_TRUE(lock->setClientLockEnabled(true));
  keychain.unavailable = true;
  EXPECT_TRUE(make()->isClientLocked().get()) << "switched on before the keychain went away";
}

TEST_F(ClientLockTest, TheRightPasswordUnlocksAndReplacesAnOlderVerifier) {
  plant(kVerifierAccount, QStringLiteral("legacy:") + kDigest);
  plant(kEnabledAccount, QStringLiteral("1"));
  auto lock = make();
  ASSERT_TRUE(lock->isClientLocked().get());
  EXPECT_EQ(await(lock->unlockWithPassword(QStringLiteral("hunter22"))), PasswordCheck::accepted);
  EXPECT_FALSE(lock->isClientLocked().get());
  const QString upgraded = item(kVerifierAccount).value_or(QString());
  EXPECT_EQ(verifierForm(upgraded), VerifierForm::derived);
  EXPECT_TRUE(checkLockPassword(upgraded, QStringLiteral("hunter22")).matches);

  lock->lockClientIfNeeded();
  ASSERT_TRUE(lock->isClientLocked().get());
  EXPECT_EQ(await(lock->unlockWithPassword(QStringLiteral("hunter22"))), PasswordCheck::accepted)
      << "the new verifier opens it too";
  EXPECT_EQ(item(kVerifierAccount), upgraded) << "a current verifier is not replaced";

  // Switching the lock off while locked unlocks at once.
  lock->lockNow();
  ASSERT_TRUE(lock->setClientLockEnabled(false));
  EXPECT_FALSE(lock->isClientLocked().get());
  EXPECT_EQ(item(kEnabledAccount), QStringLiteral("0"));
}

TEST_F(ClientLockTest, WrongPasswordsMakeTheNextAttemptWaitLongerEachTime) {
  support::VirtualClock clock;
  plant(kVerifierAccount, QStringLiteral("legacy:") + kDigest);
  plant(kEnabledAccount, QStringLiteral("1"));
  auto lock = make();
  for (const int wait : {1, 2, 4, 8, 16, 30, 30}) {
    SCOPED_TRACE(wait);
    EXPECT_EQ(await(lock->unlockWithPassword(QStringLiteral("wrong"))), PasswordCheck::wrongPassword);
    EXPECT_EQ(lock->retryInSeconds().get(), wait);
    EXPECT_EQ(await(lock->unlockWithPassword(QStringLiteral("hunter22"))), PasswordCheck::mustWait)
        << "not even the right password is taken during the wait";
    clock.advance(std::chrono::seconds(wait) - 1ms);
    EXPECT_EQ(lock->retryInSeconds().get(), 1);
    clock.advance(1ms);
    EXPECT_EQ(lock->retryInSeconds().get(), 0);
  }
  EXPECT_TRUE(lock->isClientLocked().get());
  // The system's check starts the count again.
  EXPECT_EQ(await(lock->unlockWithPassword(QStringLiteral("wrong"))), PasswordCheck::wrongPassword);
  lock->finishSystemUnlock(true);
  EXPECT_EQ(lock->retryInSeconds().get(), 0);
  lock->lockNow();
  EXPECT_EQ(await(lock->unlockWithPassword(QStringLiteral("wrong"))), PasswordCheck::wrongPassword);
  EXPECT_EQ(lock->retryInSeconds().get(), 1);
}

TEST_F(ClientLockTest, AChangeTheKeychainRefusesIsReportedAndChangesNothing) {
  auto lock = make();
  EXPECT_FALSE(lock->setClientLockEnabled(true)) << "no password yet";
  lock->lockClientIfNeeded();
  EXPECT_FALSE(lock->isClientLocked().get()) << "without a password the lock never engages";
  ASSERT_TRUE(await(lock->setPassword(QStringLiteral("first"))));
  const QString first = item(kVerifierAccount).value_or(QString());
  EXPECT_EQ(verifierForm(first), VerifierForm::derived);

  keychain.unavailable = true;
  EXPECT_FALSE(await(lock->setPassword(QStringLiteral("second"))));
  EXPECT_FALSE(lock->setClientLockEnabled(true));
  EXPECT_FALSE(lock->clientLockEnabled().get());
  keychain.unavailable = false;
  EXPECT_EQ(item(kVerifierAccount), first) << "the old item stays";
  EXPECT_EQ(await(lock->confirmPassword(QStringLiteral("first"))), PasswordCheck::accepted);
  EXPECT_EQ(await(lock->confirmPassword(QStringLiteral("second"))), PasswordCheck::wrongPassword);
}

}  // namespace
}  // namespace zv::app::client_lock
