// The lock over the desktop's Secret Service (gnome-keyring on a private session bus), and over the same bus with
// no Secret Service on it: a lock that was never set stays off, one that was on fails closed.
#include "app/client_lock/client_lock.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/platform/keychain/secret_service_keychain.hpp"
#include "app/platform/testing/secret_service_test_support.hpp"
#include "app/support/testing.hpp"

namespace zv::app::client_lock {
namespace {

using support::testing::await;

// One keychain for the process, as the program has.
platform::SecretServiceKeychain& sharedKeychain() {
  static platform::SecretServiceKeychain keychain;
  return keychain;
}

class ClientLockOnTheSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session().ready());
    // Each test begins with no lock items.
    sharedKeychain().remove(QString::fromLatin1(kLockKeychainService), QString::fromLatin1(kVerifierAccount));
    sharedKeychain().remove(QString::fromLatin1(kLockKeychainService), QString::fromLatin1(kEnabledAccount));
  }
  void TearDown() override {
    session().startKeyring();
    ASSERT_TRUE(session().ready());
  }
  static platform::testing::SecretServiceSession& session() { return platform::testing::SecretServiceSession::shared(); }
  std::unique_ptr<ClientLock> make() {
    return std::make_unique<ClientLock>(ClientLockEnvironment{&settings_, &sharedKeychain()});
  }

 private:
  QTemporaryDir dir_;
  QSettings settings_{dir_.filePath(QStringLiteral("zvremote.ini")), QSettings::IniFormat};
};

TEST_F(ClientLockOnTheSecretService, ALockNeverSetIsOffWithOrWithoutAKeyring) {
  EXPECT_FALSE(make()->isClientLocked().get());
  session().stopKeyring();
  auto lock = make();
  EXPECT_FALSE(lock->clientLockEnabled().get());
  EXPECT_FALSE(lock->isClientLocked().get());
}

TEST_F(ClientLockOnTheSecretService, ALockThatIsOnFailsClosedWithoutTheKeyring) {
  {
    auto lock = make();
    ASSERT_TRUE(await(lock->setPassword(QStringLiteral("hunter22"))));
    ASSERT_TRUE(lock->setClientLockEnabled(true));
  }
  auto withKeyring = make();
  EXPECT_TRUE(withKeyring->isClientLocked().get());
  EXPECT_TRUE(withKeyring->passwordUnlockAvailable().get());

  session().stopKeyring();
  auto without = make();
  EXPECT_TRUE(without->isClientLocked().get());
  EXPECT_FALSE(without->passwordUnlockAvailable().get()) << "only the system's check can open it now";
  EXPECT_EQ(await(without->unlockWithPassword(QStringLiteral("hunter22"))), PasswordCheck::unavailable);

  // Switched off while the keyring answered: off again without it.
  session().startKeyring();
  ASSERT_TRUE(session().ready());
  ASSERT_TRUE(make()->setClientLockEnabled(false));
  session().stopKeyring();
  EXPECT_FALSE(make()->isClientLocked().get());
}

}  // namespace
}  // namespace zv::app::client_lock
