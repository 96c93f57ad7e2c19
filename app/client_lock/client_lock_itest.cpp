// The lock over the desktop's Secret Service (gnome-keyring on a private session bus), and over the same bus with
// no Secret Service on it: a lock that was never set stays off, one that was on fails closed. Each start of the
// program is a new keychain and a new lock over the same settings.
#include "app/client_lock/client_lock.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/platform/keychain/secret_service_keychain.hpp"
#include "app/platform/testing/secret_service_test_support.hpp"
#include "app/support/testing.hpp"

namespace zv::app::client_lock {
namespace {

using support::testing::await;

class ClientLockOnTheSecretService : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(session().ready()); }
  void TearDown() override {
    lock_.reset();
    keychain_.reset();
  }
  static platform::testing::SecretServiceSession& session() { return platform::testing::SecretServiceSession::shared(); }

  // A start of the program: a keychain of its own, opened as the window comes up, and the lock once it has what
  // the keychain answered.
  ClientLock& start() {
    lock_.reset();
    keychain_.reset();
    keychain_ = std::make_unique<platform::SecretServiceKeychain>();
    keychain_->open();
    lock_ = std::make_unique<ClientLock>(ClientLockEnvironment{&settings_, keychain_.get()});
    // The keychain answers in order: this load ends after the lock's own.
    await(keychain_->load({{QStringLiteral("com.example.zv-test"), QStringLiteral("flush-read")}}));
    return *lock_;
  }
  // Waits until what was written reached the keyring.
  void flush() { await(keychain_->storeNow(QStringLiteral("com.example.zv-test"), QStringLiteral("flush"), "1")); }
  platform::Keychain& keychain() { return *keychain_; }

 private:
  QTemporaryDir dir_;
  QSettings settings_{dir_.filePath(QStringLiteral("zvremote.ini")), QSettings::IniFormat};
  std::unique_ptr<platform::SecretServiceKeychain> keychain_;
  std::unique_ptr<ClientLock> lock_;
};

TEST_F(ClientLockOnTheSecretService, ALockNeverSetIsOffWithOrWithoutAKeyring) {
  EXPECT_FALSE(start().isClientLocked().get());
  flush();
  session().stopKeyring();
  ClientLock& lock = start();
  EXPECT_EQ(keychain().access().get(), platform::KeychainAccess::missing);
  EXPECT_FALSE(lock.clientLockEnabled().get());
  EXPECT_FALSE(lock.isClientLocked().get());
  session().startKeyring();
}

TEST_F(ClientLockOnTheSecretService, ALockThatIsOnFailsClosedWithoutTheKeyring) {
  {
    ClientLock& lock = start();
    ASSERT_TRUE(await(lock.setPassword(QStringLiteral("hunter22"))));
    ASSERT_TRUE(lock.setClientLockEnabled(true));
    flush();
  }
  ClientLock& withKeyring = start();
  EXPECT_TRUE(withKeyring.isClientLocked().get());
  EXPECT_TRUE(withKeyring.passwordUnlockAvailable().get());

  session().stopKeyring();
  ClientLock& without = start();
  EXPECT_TRUE(without.isClientLocked().get());
  EXPECT_FALSE(without.passwordUnlockAvailable().get()) << "only the system's check can open it now";
  EXPECT_EQ(await(without.unlockWithPassword(QStringLiteral("hunter22"))), PasswordCheck::unavailable);

  // Switched off while the keyring answered: off again without it.
  session().startKeyring();
  ASSERT_TRUE(session().ready());
  ClientLock& again = start();
  ASSERT_TRUE(again.isClientLocked().get());
  ASSERT_TRUE(again.setClientLockEnabled(false));
  flush();
  session().stopKeyring();
  EXPECT_FALSE(start().isClientLocked().get());
  session().startKeyring();
}

}  // namespace
}  // namespace zv::app::client_lock
