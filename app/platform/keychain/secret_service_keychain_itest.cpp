// The Secret Service backend against gnome-keyring on a private session bus.
#include "app/platform/keychain/secret_service_keychain.hpp"

#include <gtest/gtest.h>

#include "app/platform/testing/secret_service_test_support.hpp"

namespace zv::app::platform {
namespace {

const QString kService = QStringLiteral("com.example.zv-test");

// One keychain for the process, as the application has: libsecret's connection is the process's.
SecretServiceKeychain& sharedKeychain() {
  static SecretServiceKeychain keychain;
  return keychain;
}

std::optional<QByteArray> stored(Keychain& k, const QString& account) {
  auto r = k.read(kService, account);
  EXPECT_TRUE(r.has_value()) << qPrintable(r.error());
  return r.value_or(std::nullopt);
}

TEST(SecretServiceKeychain, StoresReplacesAndDeletesItems) {
  auto& session = testing::SecretServiceSession::shared();
  ASSERT_TRUE(session.ready());
  auto& keychain = sharedKeychain();

  EXPECT_EQ(stored(keychain, "a"), std::nullopt);
  const QByteArray binary("\x00\x01\xff text", 8);
  ASSERT_TRUE(keychain.write(kService, "a", binary));
  ASSERT_TRUE(keychain.write(kService, "b", "other"));
  ASSERT_TRUE(keychain.write(QStringLiteral("com.example.zv-other"), "a", "elsewhere"));
  EXPECT_EQ(stored(keychain, "a"), binary);
  ASSERT_TRUE(keychain.write(kService, "a", "replaced"));
  EXPECT_EQ(stored(keychain, "a"), QByteArray("replaced"));
  EXPECT_EQ(stored(keychain, "b"), QByteArray("other"));

  EXPECT_TRUE(keychain.remove(kService, "a"));
  EXPECT_EQ(stored(keychain, "a"), std::nullopt);
  EXPECT_TRUE(keychain.remove(kService, "a")) << "a missing item is no error";
  EXPECT_EQ(keychain.read(QStringLiteral("com.example.zv-other"), "a").value_or(std::nullopt), QByteArray("elsewhere"));
}

TEST(SecretServiceKeychain, AFailedReplaceKeepsTheOldValueAndIsNoMissingItem) {
  auto& session = testing::SecretServiceSession::shared();
  ASSERT_TRUE(session.ready());
  auto& keychain = sharedKeychain();
  ASSERT_TRUE(keychain.write(kService, "seed", "old"));

  session.stopKeyring();
  EXPECT_FALSE(keychain.write(kService, "seed", "new"));
  EXPECT_FALSE(keychain.remove(kService, "seed"));
  EXPECT_FALSE(keychain.read(kService, "seed").has_value()) << "an unreachable keychain reads as an error";

  session.startKeyring();
  ASSERT_TRUE(session.ready());
  EXPECT_EQ(stored(keychain, "seed"), QByteArray("old"));
}

}  // namespace
}  // namespace zv::app::platform
