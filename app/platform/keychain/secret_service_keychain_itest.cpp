// The Secret Service backend against gnome-keyring on a private session bus. Each start of the program is a new
// keychain object; what one start stored, the next one reads.
#include "app/platform/keychain/secret_service_keychain.hpp"

#include <filesystem>
#include <fstream>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <gtest/gtest.h>

#include "app/platform/testing/secret_service_test_support.hpp"
#include "app/support/testing.hpp"

namespace zv::app::platform {
namespace {

using support::testing::await;
using support::testing::eventually;
using support::testing::settle;

const QString kService = QStringLiteral("com.example.zv-test");
const QString kOther = QStringLiteral("com.example.zv-other");

// The threads of this process that carry the keychain's name.
int keychainThreads() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == "zv-keychain") ++count;
  }
  return count;
}

std::unique_ptr<SecretServiceKeychain> started() {
  auto keychain = std::make_unique<SecretServiceKeychain>();
  keychain->open();
  return keychain;
}

// What the keychain answers for the item once loaded: none when missing, an error text when it could not ask.
std::expected<std::optional<QByteArray>, QString> loaded(Keychain& k, const QString& service, const QString& account) {
  await(k.load({{service, account}}));
  return k.read(service, account);
}

std::optional<QByteArray> stored(Keychain& k, const QString& account) {
  auto r = loaded(k, kService, account);
  EXPECT_TRUE(r.has_value()) << qPrintable(r.error());
  return r.value_or(std::nullopt);
}

TEST(SecretServiceKeychain, StoresReplacesAndDeletesItemsAcrossStarts) {
  auto& session = testing::SecretServiceSession::shared();
  ASSERT_TRUE(session.ready());
  const QByteArray binary("\x00\x01\xff text", 8);
  {
    auto keychain = started();
    EXPECT_EQ(stored(*keychain, "a"), std::nullopt);
    ASSERT_TRUE(await(keychain->storeNow(kService, "a", binary)));
    ASSERT_TRUE(keychain->write(kService, "b", "other"));
    ASSERT_TRUE(keychain->write(kOther, "a", "elsewhere"));
    EXPECT_EQ(stored(*keychain, "b"), QByteArray("other")) << "a write counts for this run at once";
    ASSERT_TRUE(await(keychain->storeNow(kService, "a", "replaced")));
  }
  {
    auto keychain = started();
    EXPECT_EQ(stored(*keychain, "a"), QByteArray("replaced"));
    EXPECT_EQ(stored(*keychain, "b"), QByteArray("other"));
    EXPECT_EQ(loaded(*keychain, kOther, "a").value_or(std::nullopt), QByteArray("elsewhere"));
    EXPECT_TRUE(keychain->remove(kService, "a"));
    EXPECT_EQ(stored(*keychain, "a"), std::nullopt);
    EXPECT_TRUE(keychain->remove(kService, "a")) << "a missing item is no error";
    ASSERT_TRUE(await(keychain->storeNow(kService, "c", "last")));
  }
  auto keychain = started();
  EXPECT_EQ(stored(*keychain, "a"), std::nullopt);
  EXPECT_EQ(keychain->access().get(), KeychainAccess::available);
}

// In a process of its own (the death test's, with its own keyring), since the keychain's thread ends for good:
// what the application object's destructor does to it.
TEST(SecretServiceKeychain, ItsThreadEndsWithTheApplicationAndLaterKeychainsAskNothing) {
  ASSERT_TRUE(testing::SecretServiceSession::shared().ready());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const int before = keychainThreads();
        {
          auto keychain = started();
          if (!await(keychain->storeNow(kService, "ending", "kept"))) std::_Exit(10);
        }
        const int during = keychainThreads();
        endSecretServiceThread();
        // The thread's task goes from the process's list a moment after it finished.
        const bool ended = eventually([] { return keychainThreads() == 0; });
        auto late = started();
        const bool lateFails =
            !await(late->storeNow(kService, "ending", "late")) && late->access().get() == KeychainAccess::missing;
        late.reset();
        std::_Exit(before != 0 ? 11 : during != 1 ? 12 : !ended ? 13 : !lateFails ? 14 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SecretServiceKeychain, NothingIsAskedBeforeItIsOpened) {
  ASSERT_TRUE(testing::SecretServiceSession::shared().ready());
  SecretServiceKeychain keychain;
  auto loading = keychain.load({{kService, "a"}});
  settle();
  EXPECT_FALSE(loading.isReady());
  EXPECT_EQ(keychain.access().get(), KeychainAccess::notAsked);
  EXPECT_FALSE(keychain.read(kService, "a").has_value()) << "not loaded is no missing item";
  keychain.open();
  await(std::move(loading));
  EXPECT_EQ(keychain.read(kService, "a").value_or(QByteArray("error")), std::nullopt);
  EXPECT_EQ(keychain.access().get(), KeychainAccess::available);
}

TEST(SecretServiceKeychain, WithoutTheKeyringAReadFailsAndNothingIsAskedTillItComesBack) {
  auto& session = testing::SecretServiceSession::shared();
  ASSERT_TRUE(session.ready());
  ASSERT_TRUE(await(started()->storeNow(kService, "seed", "old")));

  session.stopKeyring();
  auto keychain = started();
  EXPECT_FALSE(loaded(*keychain, kService, "seed").has_value()) << "an unreachable keychain reads as an error";
  EXPECT_EQ(keychain->access().get(), KeychainAccess::missing);
  EXPECT_FALSE(keychain->write(kService, "seed", "new"));
  EXPECT_FALSE(await(keychain->storeNow(kService, "seed", "new")));
  EXPECT_FALSE(keychain->remove(kService, "seed"));

  session.startKeyring();
  ASSERT_TRUE(session.ready());
  ASSERT_TRUE(eventually([&] { return keychain->access().get() == KeychainAccess::notAsked; }));
  EXPECT_EQ(stored(*keychain, "seed"), QByteArray("old"));
}

TEST(SecretServiceKeychain, ALockedKeyringThatIsNotUnlockedRefusesAndHidesNoItem) {
  auto& session = testing::SecretServiceSession::shared();
  ASSERT_TRUE(session.ready());
  ASSERT_TRUE(await(started()->storeNow(kService, "seed", "old")));
  auto lock = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                             QStringLiteral("/org/freedesktop/secrets"),
                                             QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
  lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/aliases/default")});
  ASSERT_EQ(QDBusConnection::sessionBus().call(lock).type(), QDBusMessage::ReplyMessage);

  // No prompter runs on this bus: the unlocking is declined at once, as a user's "cancel" declines it.
  auto keychain = started();
  EXPECT_FALSE(loaded(*keychain, kService, "seed").has_value()) << "a locked item is not a missing one";
  EXPECT_EQ(keychain->access().get(), KeychainAccess::refused);
  EXPECT_FALSE(keychain->write(kService, "seed", "new"));
}

}  // namespace
}  // namespace zv::app::platform
