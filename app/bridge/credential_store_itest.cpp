// The credential store over the real Secret Service (gnome-keyring on a private session bus): token, seeds and
// pins round trip from one start to the next, and a start without the keyring costs neither the token nor the
// identity.
#include "app/bridge/credential_store.hpp"

#include <gtest/gtest.h>

#include "app/platform/keychain/secret_service_keychain.hpp"
#include "app/platform/testing/secret_service_test_support.hpp"
#include "app/support/testing.hpp"

namespace zv::app::bridge {
namespace {

using support::testing::await;

// A start: a keychain of its own, open, with the store's items loaded.
std::unique_ptr<platform::SecretServiceKeychain> started() {
  auto keychain = std::make_unique<platform::SecretServiceKeychain>();
  keychain->open();
  await(keychain->load(CredentialStore::storedItems({})));
  return keychain;
}

TEST(CredentialStoreOnTheSecretService, RoundTripsAndSurvivesAStartWithoutTheKeyring) {
  auto& session = platform::testing::SecretServiceSession::shared();
  ASSERT_TRUE(session.ready());
  QString seedA;
  {
    auto keychain = started();
    CredentialStore store(*keychain);
    ASSERT_TRUE(store.storeAccessToken(" token-1\n"));
    EXPECT_EQ(store.loadStoredAccessToken(), "token-1");
    seedA = await(store.loadOrCreateIdentitySeed("AAAA-0001"));
    const QString seedB = await(store.loadOrCreateIdentitySeed("bbbb-0002"));
    ASSERT_EQ(QByteArray::fromBase64(seedA.toLatin1()).size(), 32);
    EXPECT_NE(seedA, seedB);
    EXPECT_EQ(await(store.loadOrCreateIdentitySeed("aaaa-0001")), seedA);
    EXPECT_TRUE(store.pinPeerKey("CCCC-0003", "pub-c"));
    EXPECT_EQ(store.loadPinnedPeerKeysJSON(), R"({"cccc-0003":"pub-c"})");
  }
  {
    auto keychain = started();
    CredentialStore store(*keychain);
    EXPECT_EQ(store.loadStoredAccessToken(), "token-1");
    EXPECT_EQ(await(store.loadOrCreateIdentitySeed("aaaa-0001")), seedA);
    EXPECT_EQ(store.loadPinnedPeerKeysJSON(), R"({"cccc-0003":"pub-c"})");
  }

  session.stopKeyring();
  {
    auto keychain = started();
    CredentialStore store(*keychain);
    EXPECT_EQ(store.loadStoredAccessToken(), "");
    EXPECT_EQ(await(store.loadOrCreateIdentitySeed("aaaa-0001")), "") << "no new identity while the keychain is away";
    EXPECT_EQ(await(store.loadOrCreateIdentitySeed("eeee-0005")), "") << "nor one that could not be kept";
    EXPECT_FALSE(store.storeAccessToken("token-2"));
    EXPECT_FALSE(store.pinPeerKey("dddd-0004", "pub-d"));
  }

  session.startKeyring();
  ASSERT_TRUE(session.ready());
  auto keychain = started();
  CredentialStore store(*keychain);
  EXPECT_EQ(store.loadStoredAccessToken(), "token-1");
  EXPECT_EQ(await(store.loadOrCreateIdentitySeed("aaaa-0001")), seedA);
  EXPECT_EQ(store.loadPinnedPeerKeysJSON(), R"({"cccc-0003":"pub-c"})");
  ASSERT_TRUE(store.storeAccessToken(""));
  EXPECT_EQ(store.loadStoredAccessToken(), "");
}

}  // namespace
}  // namespace zv::app::bridge
